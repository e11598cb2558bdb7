#include "pagelinker.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <QStringView>
#include <QStringDecoder>

#include "characterreferences.h"
#include "htmltokenizer.h"
#include "siteaddress.h"
#include "stylesheetreader.h"
#include "webaddress.h"
#include "writtenaddress.h"

namespace {

// A page of many tiny references against a long address could otherwise grow, and take
// time, with the address's length times their number; no real page comes near this.
constexpr qsizetype kBudgetFactor = 8;
constexpr qsizetype kBudgetExtra = qsizetype(1) << 20;

// What a character reference that is no single character counts as while looking for
// separators: nothing that separates.
constexpr char16_t kOpaque = 0xFFFF;

bool isHtmlSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

bool isAsciiLetter(char16_t c)
{
    return (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// A character that continues a CSS name, so that "myurl(" is no url().
bool isCssNameChar(char16_t c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'_' || c >= 0x80;
}

const char kHex[] = "0123456789ABCDEF";

// How much of a value is looked at for its scheme before it is read whole.
constexpr qsizetype kSchemeLook = 64;

// Where a value is written, which decides how a new value is escaped.
enum class Html { DoubleQuoted, SingleQuoted, Bare, RawText };
enum class Css { None, DoubleQuoted, SingleQuoted, Bare };

struct Context {
    Html html = Html::DoubleQuoted;
    Css css = Css::None;
    bool srcset = false;
};

bool needsPercent(uchar b, const Context& ctx)
{
    if (b <= 0x20 || b >= 0x7F)
        return true;
    switch (ctx.css) {
    case Css::DoubleQuoted:
        if (b == '"' || b == '\\')
            return true;
        break;
    case Css::SingleQuoted:
        if (b == '\'' || b == '\\')
            return true;
        break;
    case Css::Bare:
        if (b == '"' || b == '\'' || b == '(' || b == ')' || b == '\\')
            return true;
        break;
    case Css::None:
        break;
    }
    switch (ctx.html) {
    case Html::Bare:
        // "=" stays: browsers keep it in a bare value, and "?a%3Db" would be another query.
        return b == '"' || b == '\'' || b == '<' || b == '>' || b == '`';
    case Html::RawText:
        return b == '<'; // never an end tag of the style element
    default:
        return false;
    }
}

// Appends a new value (an address or a file name) as it is written where ctx says, in
// plain ASCII.
void appendEscaped(std::string& out, QStringView value, const Context& ctx)
{
    // Addresses are ASCII already; a file name may not be.
    const bool ascii = std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; });
    const QByteArray utf8 = ascii ? QByteArray() : value.toUtf8();
    const qsizetype n = ascii ? value.size() : utf8.size();
    for (qsizetype k = 0; k < n; ++k) {
        const uchar b = ascii ? uchar(value[k].unicode()) : uchar(utf8[k]);
        // A srcset candidate's address cannot begin or end with a comma: it would separate.
        if (needsPercent(b, ctx) || (ctx.srcset && b == ',' && (k == 0 || k == n - 1))) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else if (b == '&' && ctx.html != Html::RawText) {
            out += "&amp;";
        } else if (b == '"' && ctx.html == Html::DoubleQuoted) {
            out += "&quot;";
        } else if (b == '\'' && ctx.html == Html::SingleQuoted) {
            out += "&#39;";
        } else {
            out += char(b);
        }
    }
}

// The rewritten page goes out in pieces of about this size, so it is never held whole.
constexpr qsizetype kPieceBytes = qsizetype(1) << 20;

// One pass over a page, read as bytes (one character per byte): the rewritten page is
// made from spans of the page and new values, handed out in pieces as it grows, and
// nothing put in is looked at again.
class Rewriter
{
public:
    Rewriter(QByteArrayView body, const QHash<QString, QString>& files, const QStringList& schemes,
             const QString& ownFileName, QByteArrayView charset, const PageLinker::Writer& write)
        : m_body(body)
        , m_write(write)
        , m_files(files)
        , m_schemes(schemes)
        , m_ownFileName(ownFileName)
        , m_budget(kBudgetFactor * body.size() + kBudgetExtra)
    {
        // UTF-8 pages need no decoding: their bytes, percent-encoded, are UTF-8 already.
        const auto encoding = QStringConverter::encodingForName(charset.toByteArray().constData());
        if (!charset.isEmpty() && encoding != QStringConverter::Utf8 && QStringDecoder(charset.toByteArray().constData()).isValid())
            m_charset = charset.toByteArray();
    }

    PageLinker::Outcome run(const QString& pageAddress)
    {
        // The page's address is read once; relative values resolve against its base.
        const WebAddress page = WebAddress::parse(pageAddress);
        m_base = page;
        m_ownKey = page.normalForm();
        findBase(pageAddress);
        m_baseSize = m_base.normalForm().size();
        walk(
            [this](const HtmlToken& tag, const HtmlTokenizer<char>& tokens) {
                rewriteTag(tag, tokens);
                return !m_overBudget && !m_writeFailed;
            },
            [this](qsizetype from, qsizetype to) { rewriteStyleElement(from, to); });
        // All or nothing: a page that cannot be linked whole is kept exactly as stored.
        if (m_overBudget)
            return PageLinker::Outcome::TooLarge;
        if (m_writeFailed)
            return PageLinker::Outcome::WriteFailed;
        if (!m_changed)
            return PageLinker::Outcome::Unchanged;
        for (qsizetype from = m_done; from < m_body.size(); from += kPieceBytes) {
            if (!put(m_body.sliced(from, qMin(kPieceBytes, m_body.size() - from))))
                return PageLinker::Outcome::WriteFailed;
        }
        if (!flush())
            return PageLinker::Outcome::WriteFailed;
        return PageLinker::Outcome::Rewritten;
    }

private:
    struct Unit {
        char16_t c;     // the character, a reference decoded, or kOpaque
        qsizetype next; // where the next one starts
    };

    // Calls onTag(tag, tokens) for each whole start tag outside comments and raw text, in
    // order, while it returns true, and onStyle(from, to) for the contents of each style
    // element. Stops at a tag that does not end: the rest of the page is in it.
    template <typename OnTag, typename OnStyle>
    void walk(OnTag onTag, OnStyle onStyle)
    {
        HtmlTokenizer<char> tokens(m_body.constData(), m_body.size());
        HtmlToken t;
        bool inStyle = false; // the token before was a style element's start tag
        while (tokens.next(t)) {
            switch (t.kind) {
            case HtmlTokenKind::Cut:
                return;
            case HtmlTokenKind::StartTag:
                if (!onTag(t, tokens))
                    return;
                // In svg and math a style element's contents are markup, not raw text.
                inStyle = t.element == HtmlElement::Style && !t.inForeign;
                continue;
            case HtmlTokenKind::Text:
                if (inStyle && t.textKind == HtmlTextKind::RawText)
                    onStyle(t.innerStart, t.innerEnd);
                break;
            default:
                break;
            }
            inStyle = false;
        }
    }

    // The base: the first <base> with an href, made absolute against the page's address,
    // unless browsers would ignore it (UsableBase).
    void findBase(const QString& pageAddress)
    {
        // Most pages have none: one light look says so.
        if (QLatin1String(m_body.constData(), m_body.size()).indexOf(QLatin1String("<base"), 0, Qt::CaseInsensitive) < 0)
            return;
        walk(
            [&](const HtmlToken& tag, const HtmlTokenizer<char>& tokens) {
                const HtmlAttribute* href = tag.element == HtmlElement::Base ? tokens.attribute("href") : nullptr;
                if (!href)
                    return true;
                m_baseTag = tag.begin;
                if (href->valueEnd > href->valueStart) {
                    const QString address = addressText(href->valueStart, href->valueEnd, true);
                    const WebAddress base = WebAddress::parse(UsableBase(address, pageAddress));
                    if (base.canBeBase())
                        m_base = base;
                }
                return false;
            },
            [](qsizetype, qsizetype) {});
    }

    enum class Kind { Other, Url, Srcset, Style };

    // What the attribute named text[from, to) of an element holds: data is an address only
    // on object, action only on form.
    Kind kindOf(const HtmlTokenizer<char>& tokens, qsizetype from, qsizetype to, HtmlElement element) const
    {
        static const struct {
            std::string_view name;
            Kind kind;
            HtmlElement only; // Other: on any element
        } kinds[] = {{"href", Kind::Url, HtmlElement::Other},       {"src", Kind::Url, HtmlElement::Other},
                     {"srcset", Kind::Srcset, HtmlElement::Other},  {"action", Kind::Url, HtmlElement::Form},
                     {"poster", Kind::Url, HtmlElement::Other},     {"data", Kind::Url, HtmlElement::Object},
                     {"background", Kind::Url, HtmlElement::Other}, {"cite", Kind::Url, HtmlElement::Other},
                     {"style", Kind::Style, HtmlElement::Other},    {"formaction", Kind::Url, HtmlElement::Other},
                     {"xlink:href", Kind::Url, HtmlElement::Other}, {"data-src", Kind::Url, HtmlElement::Other},
                     {"data-srcset", Kind::Srcset, HtmlElement::Other}};
        const char16_t first = at(from) | 0x20;
        for (const auto& k : kinds) {
            // The first letter decides for most names of a page, without a call.
            if (char16_t(k.name.front()) == first && (k.only == HtmlElement::Other || k.only == element)
                && tokens.equalsName(from, to, k.name))
                return k.kind;
        }
        return Kind::Other;
    }

    // The attributes of a start tag, each value rewritten as its name says.
    void rewriteTag(const HtmlToken& tag, const HtmlTokenizer<char>& tokens)
    {
        const bool isBase = tag.begin == m_baseTag;
        // A lazy picture's stored file, which its src is to show.
        const QString* lazy = tag.element == HtmlElement::Img ? lazyFile(tokens) : nullptr;
        const HtmlAttribute* src = lazy ? tokens.attribute("src") : nullptr;
        if (lazy && (!src || src->quoting == HtmlQuoting::None)) {
            // Before every attribute, so that what is put in stays in order.
            std::string added = " src=\"";
            appendEscaped(added, *lazy, {Html::DoubleQuoted, Css::None, false});
            added += '"';
            replace(tag.innerEnd, tag.innerEnd, added);
        }
        // A stored part is read from a file, where a CORS request fails and a rewritten
        // sheet no longer has its hash: these attributes would make the browser refuse it.
        const bool fromPart = reachesPart(tokens, "src") || reachesPart(tokens, "href");
        for (const HtmlAttribute& a : tokens.attributes()) {
            if (fromPart && (tokens.equalsName(a.nameStart, a.nameEnd, "integrity")
                             || tokens.equalsName(a.nameStart, a.nameEnd, "crossorigin")))
                replace(a.nameStart, a.nameStart, "data-");
            if (a.quoting == HtmlQuoting::None)
                continue;
            if (&a == src) {
                std::string value;
                appendEscaped(value, *lazy, {htmlOf(a.quoting), Css::None, false});
                replace(a.valueStart, a.valueEnd, value);
                continue;
            }
            const Kind kind = kindOf(tokens, a.nameStart, a.nameEnd, tag.element);
            const Html html = a.quoting == HtmlQuoting::Double   ? Html::DoubleQuoted
                              : a.quoting == HtmlQuoting::Single ? Html::SingleQuoted
                                                                 : Html::Bare;
            switch (kind) {
            case Kind::Url:
                if (isBase && tokens.equalsName(a.nameStart, a.nameEnd, "href"))
                    rewriteBaseHref(a.valueStart, a.valueEnd, html);
                else
                    rewriteUrl(a.valueStart, a.valueEnd, {html, Css::None, false});
                break;
            case Kind::Srcset:
                rewriteSrcset(a.valueStart, a.valueEnd, html);
                break;
            case Kind::Style:
                rewriteCss(a.valueStart, a.valueEnd, html);
                break;
            case Kind::Other:
                break;
            }
        }
    }

    static Html htmlOf(HtmlQuoting quoting)
    {
        return quoting == HtmlQuoting::Double ? Html::DoubleQuoted : quoting == HtmlQuoting::Single ? Html::SingleQuoted : Html::Bare;
    }

    // The file of the stored part that the img's data-src reaches; null without one.
    const QString* lazyFile(const HtmlTokenizer<char>& tokens) { return partFile(tokens, "data-src"); }

    // Whether the tag has integrity or crossorigin and its attribute name reaches a stored part.
    bool reachesPart(const HtmlTokenizer<char>& tokens, std::string_view name)
    {
        // Most tags carry neither attribute: the names are looked for first.
        return (tokens.attribute("integrity") || tokens.attribute("crossorigin")) && partFile(tokens, name);
    }

    // The file of the stored part that the tag's attribute name reaches; null without one.
    const QString* partFile(const HtmlTokenizer<char>& tokens, std::string_view name)
    {
        const HtmlAttribute* a = tokens.attribute(name);
        if (!a || a->quoting == HtmlQuoting::None || !m_base.isValid())
            return nullptr;
        const QString address = addressText(a->valueStart, a->valueEnd, true);
        if (address.isEmpty() || address.front() == u'#')
            return nullptr;
        const WebAddress resolved = m_base.resolved(address);
        if (!resolved.isValid())
            return nullptr;
        const auto found = m_files.constFind(resolved.normalForm());
        return found != m_files.constEnd() && found->startsWith(QLatin1String("quorvel_files/")) ? &found.value() : nullptr;
    }

    // The character at p as the value means it, a character reference decoded when
    // entities is set; limit is the end of the value.
    Unit unitAt(qsizetype p, qsizetype limit, bool entities) const
    {
        const char16_t c = at(p);
        if (c == u'&' && entities) {
            const CharacterReferences::Reference r
                = CharacterReferences::read(m_body.first(limit), p, CharacterReferences::Where::Attribute);
            if (r.end > 0) {
                if (r.second == 0 && r.first < 0x10000)
                    return {char16_t(r.first), r.end};
                return {kOpaque, r.end}; // beyond the 16-bit range, or two characters
            }
        }
        return {c, p + 1};
    }

    // The value text[from, to) as an address: references decoded, bytes of 128 and above
    // read in the page's encoding and percent-encoded as UTF-8 (one by one when its
    // bytes need no reading), tabs and line feeds dropped and C0 controls and spaces
    // trimmed, as browsers do.
    QString addressText(qsizetype from, qsizetype to, bool entities) const
    {
        // A reference decodes to no more characters than it has; a byte gives three, or
        // nine once read as a character of up to three UTF-8 bytes.
        QString out((m_charset.isEmpty() ? 3 : 9) * (to - from), Qt::Uninitialized);
        QChar* const begin = out.data();
        QChar* d = begin;
        for (qsizetype p = from; p < to;) {
            const char16_t c = at(p);
            if (c == u'&' && entities) {
                const CharacterReferences::Reference r
                    = CharacterReferences::read(m_body.first(to), p, CharacterReferences::Where::Attribute);
                if (r.end > 0) {
                    QString decoded;
                    CharacterReferences::append(decoded, r);
                    for (const QChar ch : std::as_const(decoded)) {
                        if (ch != u'\t' && ch != u'\n' && ch != u'\r')
                            *d++ = ch;
                    }
                    p = r.end;
                    continue;
                }
            }
            if (c >= 0x80 && !m_charset.isEmpty()) {
                qsizetype run = p; // one run of such bytes is one piece of text in the page's encoding
                while (run < to && at(run) >= 0x80)
                    ++run;
                QStringDecoder decoder(m_charset.constData());
                const QString text = decoder(QByteArrayView(m_body.constData() + p, run - p));
                for (const char b : text.toUtf8()) {
                    *d++ = QLatin1Char('%');
                    *d++ = QLatin1Char(kHex[uchar(b) >> 4]);
                    *d++ = QLatin1Char(kHex[uchar(b) & 0xF]);
                }
                p = run;
                continue;
            }
            if (c >= 0x80) {
                *d++ = QLatin1Char('%');
                *d++ = QLatin1Char(kHex[c >> 4]);
                *d++ = QLatin1Char(kHex[c & 0xF]);
            } else if (c != u'\t' && c != u'\n' && c != u'\r') {
                *d++ = QChar(c);
            }
            ++p;
        }
        const QChar* first = begin;
        while (first < d && first->unicode() <= 0x20)
            ++first;
        while (d > first && (d - 1)->unicode() <= 0x20)
            --d;
        if (first > begin)
            std::copy(first, static_cast<const QChar*>(d), begin);
        out.truncate(d - first);
        return out;
    }

    // Just after the first "#" of the value text[from, to), -1 when it has none.
    qsizetype fragmentStart(qsizetype from, qsizetype to, bool entities) const
    {
        for (qsizetype p = from; p < to;) {
            const Unit u = unitAt(p, to, entities);
            if (u.c == u'#')
                return u.next;
            p = u.next;
        }
        return -1;
    }

    // The scheme matches no address of the job.
    bool foreignScheme(QStringView scheme) const
    {
        return std::none_of(m_schemes.cbegin(), m_schemes.cend(),
                            [&](const QString& s) { return scheme.compare(s, Qt::CaseInsensitive) == 0; });
    }

    // Narrows text[from, to) to what lies between white space; false when nothing does.
    bool trimmed(qsizetype& from, qsizetype& to) const
    {
        while (from < to && isHtmlSpace(at(from)))
            ++from;
        while (to > from && isHtmlSpace(at(to - 1)))
            --to;
        return from < to;
    }

    // One reference, text[from, to), written where ctx says.
    void rewriteUrl(qsizetype from, qsizetype to, const Context& ctx)
    {
        if (m_overBudget || !trimmed(from, to))
            return;
        // data:, mailto:, javascript: and the like never reach a page of the job: a look
        // at the value as written spares reading a long one.
        const QByteArrayView look = m_body.sliced(from, qMin(to - from, kSchemeLook));
        if (look.contains(':')) {
            const QString written = QString::fromLatin1(look);
            const qsizetype writtenScheme = WrittenAddress::schemeLength(written);
            if (writtenScheme > 0 && foreignScheme(QStringView(written).left(writtenScheme)))
                return;
        }
        const bool entities = ctx.html != Html::RawText;
        const QString address = addressText(from, to, entities);
        if (address.isEmpty() || address.front() == u'#')
            return;
        const qsizetype schemeLength = WrittenAddress::schemeLength(address);
        WebAddress resolved;
        if (schemeLength > 0) {
            if (foreignScheme(QStringView(address).left(schemeLength)))
                return;
            // Against the base: "http:x" on an http page is relative.
            resolved = m_base.isValid() ? m_base.resolved(address) : WebAddress::parse(address);
        } else {
            // Each relative value reads the base again: past the budget the page stays as stored.
            const qsizetype work = m_baseSize + address.size();
            if (m_overBudget || m_work + work > m_budget) {
                m_overBudget = true;
                return;
            }
            m_work += work;
            resolved = m_base.resolved(address);
        }
        if (!resolved.isValid())
            return;
        const QString& key = resolved.normalForm();
        const QString* file = nullptr;
        if (key == m_ownKey) {
            file = &m_ownFileName;
        } else {
            const auto found = m_files.constFind(key);
            if (found != m_files.constEnd())
                file = &found.value();
        }
        std::string replacement;
        if (file) {
            appendEscaped(replacement, *file, ctx);
            const qsizetype fragment = fragmentStart(from, to, entities);
            if (fragment >= 0) {
                replacement += '#';
                replacement.append(m_body.constData() + fragment, to - fragment); // as written, in the same place
            }
        } else if (schemeLength > 0) {
            return;
        } else if (resolved.hasFragment()) {
            appendEscaped(replacement, key + QLatin1Char('#') + resolved.fragment(), ctx);
        } else {
            appendEscaped(replacement, key, ctx);
        }
        replace(from, to, replacement);
    }

    // The base's own href becomes the page's file, so that the file names put in resolve
    // into the download folder; every other value is absolute by then.
    void rewriteBaseHref(qsizetype from, qsizetype to, Html html)
    {
        if (!trimmed(from, to))
            return;
        std::string replacement;
        appendEscaped(replacement, m_ownFileName, {html, Css::None, false});
        replace(from, to, replacement);
    }

    // A srcset value: candidates "address [descriptors]" separated by commas, read as
    // browsers read them; only the addresses change.
    void rewriteSrcset(qsizetype from, qsizetype to, Html html)
    {
        const Context ctx{html, Css::None, true};
        qsizetype p = from;
        while (p < to) {
            Unit u = unitAt(p, to, true);
            if (isHtmlSpace(u.c) || u.c == u',') {
                p = u.next;
                continue;
            }
            const qsizetype start = p;
            while (p < to && !isHtmlSpace((u = unitAt(p, to, true)).c))
                p = u.next;
            qsizetype end = p;
            while (end > start && at(end - 1) == u',')
                --end;
            const bool separated = end < p; // commas at its end: no descriptors follow
            rewriteUrl(start, end, ctx);
            if (separated)
                continue;
            bool inParentheses = false;
            while (p < to) {
                u = unitAt(p, to, true);
                if (u.c == u',' && !inParentheses)
                    break;
                if (u.c == u'(')
                    inParentheses = true;
                else if (u.c == u')')
                    inParentheses = false;
                p = u.next;
            }
        }
    }

    // Past the CSS escape whose backslash is at p.
    qsizetype afterEscape(qsizetype p, qsizetype to, bool entities) const
    {
        const qsizetype next = unitAt(p, to, entities).next;
        return next < to ? unitAt(next, to, entities).next : to;
    }

    // The references of a style element's contents[from, to) as style sheets are read
    // (StyleSheetReader): url() and @import, a string's too. One written with a CSS escape
    // is left as written, as the address it names was read differently.
    void rewriteStyleElement(qsizetype from, qsizetype to)
    {
        const StyleSheetReader::Result sheet = StyleSheetReader::read(m_body.sliced(from, to - from), to - from);
        for (const StyleSheetReader::Reference& ref : sheet.references) {
            if (m_overBudget)
                return;
            qsizetype begin = from + ref.begin;
            qsizetype end = begin + ref.length;
            if (m_body.sliced(begin, end - begin).contains('\\'))
                continue;
            if (ref.quoted) {
                const char quote = m_body[begin];
                rewriteUrl(begin + 1, end - 1, {Html::RawText, quote == '"' ? Css::DoubleQuoted : Css::SingleQuoted, false});
                continue;
            }
            // url( address ): the address between the brackets' white space.
            begin = m_body.sliced(0, end).indexOf('(', begin) + 1;
            --end;
            while (begin < end && isHtmlSpace(at(begin)))
                ++begin;
            while (end > begin && isHtmlSpace(at(end - 1)))
                --end;
            rewriteUrl(begin, end, {Html::RawText, Css::Bare, false});
        }
    }

    // The url(...) references of CSS text[from, to): a style attribute's value (references
    // decoded) or a style element's contents (html RawText). Comments and strings other
    // than a url()'s own are stepped over.
    void rewriteCss(qsizetype from, qsizetype to, Html html)
    {
        const bool entities = html != Html::RawText;
        bool inName = false; // the character before p continues a name
        qsizetype p = from;
        while (p < to && !m_overBudget) {
            const Unit u = unitAt(p, to, entities);
            if (u.c == u'/' && u.next < to && unitAt(u.next, to, entities).c == u'*') {
                p = unitAt(u.next, to, entities).next;
                char16_t before = 0;
                while (p < to) {
                    const Unit v = unitAt(p, to, entities);
                    p = v.next;
                    if (before == u'*' && v.c == u'/')
                        break;
                    before = v.c;
                }
                inName = false;
                continue;
            }
            if (u.c == u'"' || u.c == u'\'') {
                p = stringEnd(u.next, to, u.c, entities);
                if (p < to && unitAt(p, to, entities).c == u.c)
                    p = unitAt(p, to, entities).next;
                inName = false;
                continue;
            }
            if (u.c == u'\\') {
                p = afterEscape(p, to, entities);
                inName = true;
                continue;
            }
            if ((u.c | 0x20) == u'u' && !inName) {
                qsizetype q = u.next;
                bool match = true;
                for (const char16_t want : {u'r', u'l', u'('}) {
                    const Unit v = q < to ? unitAt(q, to, entities) : Unit{0, to};
                    if (want == u'(' ? v.c != want : (v.c | 0x20) != want) {
                        match = false;
                        break;
                    }
                    q = v.next;
                }
                if (match) {
                    p = rewriteCssUrl(q, to, html);
                    inName = false;
                    continue;
                }
            }
            inName = isCssNameChar(u.c);
            p = u.next;
        }
    }

    // Where a CSS string whose contents begin at p ends: at its closing quote, at a line
    // end (a string that never closes) or at to.
    qsizetype stringEnd(qsizetype p, qsizetype to, char16_t quote, bool entities) const
    {
        while (p < to) {
            const Unit u = unitAt(p, to, entities);
            if (u.c == quote || u.c == u'\n' || u.c == u'\r' || u.c == u'\f')
                return p;
            p = u.c == u'\\' ? afterEscape(p, to, entities) : u.next;
        }
        return to;
    }

    // The contents of a url( that begin at p; returns where reading goes on. A url with a
    // CSS escape in it is left as written.
    qsizetype rewriteCssUrl(qsizetype p, qsizetype to, Html html)
    {
        const bool entities = html != Html::RawText;
        while (p < to && isHtmlSpace(unitAt(p, to, entities).c))
            p = unitAt(p, to, entities).next;
        if (p >= to)
            return to;
        const Unit first = unitAt(p, to, entities);
        if (first.c == u'"' || first.c == u'\'') {
            const qsizetype end = stringEnd(first.next, to, first.c, entities);
            if (end >= to || unitAt(end, to, entities).c != first.c)
                return end; // a string that never closes: no address
            if (!hasEscape(first.next, end, entities))
                rewriteUrl(first.next, end, {html, first.c == u'"' ? Css::DoubleQuoted : Css::SingleQuoted, false});
            return unitAt(end, to, entities).next;
        }
        const qsizetype start = p;
        while (p < to) {
            const Unit u = unitAt(p, to, entities);
            if (u.c == u')') {
                rewriteUrl(start, p, {html, Css::Bare, false});
                return u.next;
            }
            if (isHtmlSpace(u.c)) {
                qsizetype q = u.next;
                while (q < to && isHtmlSpace(unitAt(q, to, entities).c))
                    q = unitAt(q, to, entities).next;
                if (q < to && unitAt(q, to, entities).c == u')') {
                    rewriteUrl(start, p, {html, Css::Bare, false});
                    return unitAt(q, to, entities).next;
                }
                break;
            }
            if (u.c == u'"' || u.c == u'\'' || u.c == u'(' || u.c == u'\\' || u.c < 0x20 || u.c == 0x7F)
                break;
            p = u.next;
        }
        // A bad url: as in CSS, it runs to the next ")".
        while (p < to) {
            const Unit u = unitAt(p, to, entities);
            if (u.c == u')')
                return u.next;
            p = u.c == u'\\' ? afterEscape(p, to, entities) : u.next;
        }
        return to;
    }

    bool hasEscape(qsizetype from, qsizetype to, bool entities) const
    {
        for (qsizetype p = from; p < to;) {
            const Unit u = unitAt(p, to, entities);
            if (u.c == u'\\')
                return true;
            p = u.next;
        }
        return false;
    }

    // text[from, to) becomes replacement, unless the page would grow past its budget.
    void replace(qsizetype from, qsizetype to, const std::string& replacement)
    {
        const qsizetype size = qsizetype(replacement.size());
        if (size == to - from && replacement.compare(0, size, m_body.constData() + from, size) == 0)
            return;
        const qsizetype growth = size - (to - from);
        if (m_overBudget || m_growth + growth > m_budget) {
            m_overBudget = true;
            return;
        }
        m_growth += growth;
        m_changed = true;
        put(m_body.sliced(m_done, from - m_done));
        put(QByteArrayView(replacement.data(), size));
        m_done = to;
    }

    // The page's byte at p, as a character.
    char16_t at(qsizetype p) const { return uchar(m_body[p]); }

    // Adds to the rewritten page, handing out a piece once one is full.
    bool put(QByteArrayView bytes)
    {
        if (m_writeFailed)
            return false;
        m_out.append(bytes);
        return m_out.size() < kPieceBytes || flush();
    }

    bool flush()
    {
        if (!m_out.isEmpty() && !m_writeFailed && !m_write(m_out))
            m_writeFailed = true;
        m_out.clear();
        return !m_writeFailed;
    }

    const QByteArrayView m_body;
    const PageLinker::Writer& m_write;
    const QHash<QString, QString>& m_files;
    const QStringList& m_schemes;
    const QString& m_ownFileName;
    const qsizetype m_budget;
    QByteArray m_charset; // the page's encoding when its bytes must be read to be UTF-8; else empty
    WebAddress m_base;
    qsizetype m_baseSize = 0; // the length of its normal form
    QString m_ownKey;
    qsizetype m_baseTag = -1; // the "<" of the base element that sets the base
    QByteArray m_out;
    qsizetype m_done = 0; // the page's bytes before this are in m_out
    qsizetype m_growth = 0; // of the page so far, within m_budget
    qsizetype m_work = 0;   // characters of the base read for relative values, within m_budget
    bool m_changed = false;
    bool m_overBudget = false; // a value could not be rewritten within the budget
    bool m_writeFailed = false;
};

} // namespace

void PageLinker::addPart(const QString& address, const QString& fileName)
{
    addPage(address, fileName);
}

void PageLinker::addPage(const QString& address, const QString& fileName)
{
    const QString key = matchKey(address);
    if (key.isEmpty() || m_files.contains(key))
        return;
    m_files.insert(key, fileName);
    const QString scheme = key.left(key.indexOf(QLatin1Char(':')));
    if (!m_schemes.contains(scheme))
        m_schemes.append(scheme);
}

QString PageLinker::matchKey(const QString& address)
{
    return WebAddress::normalForm(address);
}

PageLinker::Outcome PageLinker::link(QByteArrayView body, const QString& pageAddress, const QString& ownFileName,
                                     const Writer& write, QByteArrayView charset) const
{
    Rewriter rewriter(body, m_files, m_schemes, ownFileName, charset, write);
    return rewriter.run(pageAddress);
}

QByteArray PageLinker::link(const QByteArray& body, const QString& pageAddress, const QString& ownFileName, bool* whole,
                            QByteArrayView charset) const
{
    QByteArray linked;
    const Outcome outcome = link(
        body, pageAddress, ownFileName,
        [&](QByteArrayView piece) {
            linked.append(piece);
            return true;
        },
        charset);
    if (whole)
        *whole = outcome != Outcome::TooLarge;
    return outcome == Outcome::Rewritten ? linked : body;
}
