#include "pagelinker.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QStringView>
#include <QStringDecoder>

#include "addressattributes.h"
#include "characterreferences.h"
#include "htmlcharacters.h"
#include "htmltokenizer.h"
#include "siteaddress.h"
#include "srcset.h"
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
                const HtmlAttribute* href = tag.element == HtmlElement::Base ? tokens.attribute(AddressAttributes::kBase) : nullptr;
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

    // The entry of AddressAttributes for the attribute named text[from, to) of tag, when
    // the linker rewrites it there (data only on object, action only on form); else null.
    const AddressAttributes::Entry* entryOf(const HtmlTokenizer<char>& tokens, qsizetype from, qsizetype to,
                                            const HtmlToken& tag) const
    {
        static const std::vector<AddressAttributes::Entry>& entries = AddressAttributes::entries();
        const char16_t first = at(from) | 0x20;
        for (const AddressAttributes::Entry& e : entries) {
            // The first letter decides for most names of a page, without a call.
            if (char16_t(e.name.front()) == first && tokens.equalsName(from, to, e.name))
                return AddressAttributes::on(e.linked, tag, tokens) ? &e : nullptr;
        }
        return nullptr;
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
        // A lazy srcset is given to the picture as its own, of the candidates stored.
        if (tag.element == HtmlElement::Img || tokens.equalsName(tag.innerStart, tag.innerEnd, "source")) {
            const std::string srcset = tokens.attribute("srcset") ? std::string() : lazySrcset(tokens);
            if (!srcset.empty())
                replace(tag.innerEnd, tag.innerEnd, " srcset=\"" + srcset + '"');
        }
        // A redirect page's target, so that its copy opens the stored page.
        const HtmlAttribute* refresh = isRefresh(tag, tokens) ? tokens.attribute("content") : nullptr;
        // A stored part is read from a file, where a CORS request fails and a rewritten
        // sheet no longer has its hash: these attributes would make the browser refuse it.
        const bool fromPart = reachesPart(tokens, "src") || reachesPart(tokens, "href");
        for (const HtmlAttribute& a : tokens.attributes()) {
            if (fromPart && (tokens.equalsName(a.nameStart, a.nameEnd, "integrity")
                             || tokens.equalsName(a.nameStart, a.nameEnd, "crossorigin")))
                replace(a.nameStart, a.nameStart, "data-");
            if (a.quoting == HtmlQuoting::None)
                continue;
            if (&a == refresh) {
                rewriteRefresh(a.valueStart, a.valueEnd, htmlOf(a.quoting));
                continue;
            }
            if (&a == src) {
                std::string value;
                appendEscaped(value, *lazy, {htmlOf(a.quoting), Css::None, false});
                replace(a.valueStart, a.valueEnd, value);
                continue;
            }
            const AddressAttributes::Entry* entry = entryOf(tokens, a.nameStart, a.nameEnd, tag);
            if (!entry)
                continue;
            const Html html = a.quoting == HtmlQuoting::Double   ? Html::DoubleQuoted
                              : a.quoting == HtmlQuoting::Single ? Html::SingleQuoted
                                                                 : Html::Bare;
            switch (entry->holds) {
            case AddressAttributes::Holds::Address:
                if (isBase && entry->name == AddressAttributes::kBase)
                    rewriteBaseHref(a.valueStart, a.valueEnd, html);
                else
                    rewriteUrl(a.valueStart, a.valueEnd, {html, Css::None, false});
                break;
            case AddressAttributes::Holds::Srcset:
                rewriteSrcset(a.valueStart, a.valueEnd, html);
                break;
            case AddressAttributes::Holds::Style:
                rewriteStyleAttribute(a.valueStart, a.valueEnd, html);
                break;
            }
        }
    }

    // Whether tag is a <meta http-equiv="refresh">.
    bool isRefresh(const HtmlToken& tag, const HtmlTokenizer<char>& tokens) const
    {
        if (tag.inForeign || !tokens.equalsName(tag.innerStart, tag.innerEnd, "meta"))
            return false;
        const HtmlAttribute* equiv = tokens.attribute("http-equiv");
        if (!equiv || equiv->quoting == HtmlQuoting::None)
            return false;
        qsizetype from = equiv->valueStart;
        qsizetype to = equiv->valueEnd;
        return trimmed(from, to) && tokens.equalsName(from, to, "refresh");
    }

    // The address of a refresh's content[from, to), written where html says.
    void rewriteRefresh(qsizetype from, qsizetype to, Html html)
    {
        const Decoded value(*this, from, to, true);
        const AddressAttributes::Span target = AddressAttributes::refreshTarget(value.text());
        if (target.length > 0)
            rewriteUrl(value.pageAt(target.begin), value.pageAt(target.begin + target.length), {html, Css::None, false});
    }

    static Html htmlOf(HtmlQuoting quoting)
    {
        return quoting == HtmlQuoting::Double ? Html::DoubleQuoted : quoting == HtmlQuoting::Single ? Html::SingleQuoted : Html::Bare;
    }

    // The file of the stored part that the img's lazy address reaches (data-src, else the
    // names other scripts read); null without one.
    const QString* lazyFile(const HtmlTokenizer<char>& tokens)
    {
        for (const std::string_view name : {"data-src", "data-lazy-src", "data-original"}) {
            if (const QString* file = partFile(tokens, name))
                return file;
        }
        return nullptr;
    }

    // The candidates of the tag's data-srcset that reach stored parts, as a double-quoted
    // srcset of their files with their descriptors; "" when none does.
    std::string lazySrcset(const HtmlTokenizer<char>& tokens)
    {
        const HtmlAttribute* a = tokens.attribute("data-srcset");
        if (!a || a->quoting == HtmlQuoting::None || !m_base.isValid())
            return {};
        const Decoded value(*this, a->valueStart, a->valueEnd, true);
        const SrcSet::Result candidates = SrcSet::read(value.text(), value.text().size());
        std::string out;
        const Context ctx{Html::DoubleQuoted, Css::None, true};
        for (const SrcSet::Candidate& c : candidates.candidates) {
            // Each candidate reads the base again, as rewriteUrl counts it.
            const qsizetype work = m_baseSize + c.urlLength;
            if (m_overBudget || m_work + work > m_budget) {
                m_overBudget = true;
                return {};
            }
            m_work += work;
            const QString* file = fileAt(value.pageAt(c.urlBegin), value.pageAt(c.urlBegin + c.urlLength));
            if (!file)
                continue;
            if (!out.empty())
                out += ", ";
            appendEscaped(out, *file, ctx);
            if (c.descriptorsLength > 0) {
                const QByteArrayView d = value.text().sliced(c.descriptorsBegin, c.descriptorsLength);
                // Descriptors are digits and letters; anything else is left out whole.
                if (std::all_of(d.begin(), d.end(), [](char ch) { return std::isalnum(uchar(ch)) || ch == '.' || ch == ' '; })) {
                    out += ' ';
                    out.append(d.data(), size_t(d.size()));
                }
            }
        }
        return out;
    }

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
        return fileAt(a->valueStart, a->valueEnd);
    }

    // The file of the stored part that the address text[from, to) reaches; null without one.
    const QString* fileAt(qsizetype from, qsizetype to)
    {
        if (!m_base.isValid())
            return nullptr;
        const QString address = addressText(from, to, true);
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

    // A value as web/'s readers read it, with its character references decoded (when
    // entities is set), and where each of its bytes lies in the page. A reference becomes
    // one byte: its character when that is ASCII, else 0x80, which no reader takes for
    // syntax; every other byte stays itself. The page's position of each reference's end is
    // kept, so that the map takes memory by the references, not by the value.
    class Decoded
    {
    public:
        Decoded(const Rewriter& page, qsizetype from, qsizetype to, bool entities)
            : m_from(from)
        {
            if (!entities || !page.m_body.sliced(from, to - from).contains('&')) {
                m_text = page.m_body.sliced(from, to - from);
                return;
            }
            m_decoded.reserve(to - from);
            for (qsizetype p = from; p < to;) {
                const Unit u = page.unitAt(p, to, true);
                if (u.next == p + 1) {
                    m_decoded += char(page.m_body[p]);
                } else {
                    m_decoded += u.c < 0x80 ? char(u.c) : char(0x80);
                    m_shifts.push_back({m_decoded.size(), u.next});
                }
                p = u.next;
            }
            m_text = m_decoded;
        }

        QByteArrayView text() const { return m_text; }

        // Where the byte at i of text() (or its end) lies in the page.
        qsizetype pageAt(qsizetype i) const
        {
            const auto after = std::upper_bound(m_shifts.cbegin(), m_shifts.cend(), i,
                                                [](qsizetype at, const Shift& s) { return at < s.decoded; });
            if (after == m_shifts.cbegin())
                return m_from + i;
            const Shift& s = *(after - 1);
            return s.page + (i - s.decoded);
        }

    private:
        struct Shift {
            qsizetype decoded; // just after a reference in text()
            qsizetype page;    // just after it in the page
        };
        qsizetype m_from;
        QByteArray m_decoded;
        QByteArrayView m_text;
        std::vector<Shift> m_shifts;
    };

    // A srcset value: its candidates as SrcSet reads them (references decoded); only the
    // addresses change.
    void rewriteSrcset(qsizetype from, qsizetype to, Html html)
    {
        const Decoded value(*this, from, to, true);
        const SrcSet::Result candidates = SrcSet::read(value.text(), value.text().size());
        for (const SrcSet::Candidate& c : candidates.candidates) {
            if (m_overBudget)
                return;
            rewriteUrl(value.pageAt(c.urlBegin), value.pageAt(c.urlBegin + c.urlLength), {html, Css::None, true});
        }
    }

    // The references of CSS that StyleSheetReader found in value: url() and @import, a
    // string's too, each address given to rewriteUrl where the page holds it. One written
    // with a CSS escape is left as written, as the address it names was read differently.
    void rewriteCssReferences(const Decoded& value, const StyleSheetReader::Result& sheet, Html html)
    {
        const QByteArrayView css = value.text();
        for (const StyleSheetReader::Reference& ref : sheet.references) {
            if (m_overBudget)
                return;
            qsizetype begin = ref.begin;
            qsizetype end = begin + ref.length;
            if (css.sliced(begin, end - begin).contains('\\'))
                continue;
            if (ref.quoted) {
                // A string the text ends in before its closing quote names its address whole.
                const char quote = css[begin];
                if (end - begin >= 2 && css[end - 1] == quote)
                    --end;
                rewriteUrl(value.pageAt(begin + 1), value.pageAt(end), {html, quote == '"' ? Css::DoubleQuoted : Css::SingleQuoted, false});
                continue;
            }
            // url( address ): the address between the brackets' white space.
            begin = css.sliced(0, end).indexOf('(', begin) + 1;
            if (css[end - 1] == ')')
                --end;
            while (begin < end && isHtmlSpace(uchar(css[begin])))
                ++begin;
            while (end > begin && isHtmlSpace(uchar(css[end - 1])))
                --end;
            rewriteUrl(value.pageAt(begin), value.pageAt(end), {html, Css::Bare, false});
        }
    }

    // The references of a style element's contents[from, to) as style sheets are read.
    void rewriteStyleElement(qsizetype from, qsizetype to)
    {
        const Decoded value(*this, from, to, false);
        rewriteCssReferences(value, StyleSheetReader::read(value.text(), to - from), Html::RawText);
    }

    // The url()s of a style attribute's value[from, to), its declarations read with their
    // character references decoded.
    void rewriteStyleAttribute(qsizetype from, qsizetype to, Html html)
    {
        const Decoded value(*this, from, to, true);
        rewriteCssReferences(value, StyleSheetReader::readDeclarations(value.text(), value.text().size()), html);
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
