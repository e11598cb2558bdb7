#include "pagerequisites.h"

#include <algorithm>
#include <iterator>

#include <QSet>
#include <QStringDecoder>
#include <QStringView>

#include "addressattributes.h"
#include "characterreferences.h"
#include "htmlcharacters.h"
#include "htmltokenizer.h"
#include "siteaddress.h"
#include "srcset.h"
#include "stylesheetreader.h"

namespace {

class Finder
{
public:
    Finder(QByteArrayView page, qsizetype cap, QByteArrayView charset, bool scripts)
        : m_page(page)
        , m_cap(cap)
        , m_scripts(scripts)
    {
        const QByteArray name = charset.toByteArray();
        if (!name.isEmpty() && QStringConverter::encodingForName(name.constData()) != QStringConverter::Utf8
            && QStringDecoder(name.constData()).isValid())
            m_charset = name;
    }

    PageRequisites::Result run(const QString& pageAddress)
    {
        m_base = WebAddress::parse(pageAddress);
        findBase(pageAddress);
        HtmlTokenizer<char> tokens(m_page.constData(), m_page.size());
        HtmlToken t;
        bool inStyle = false;
        while (m_result.complete && tokens.next(t)) {
            if (t.kind == HtmlTokenKind::Cut)
                break;
            if (t.kind == HtmlTokenKind::StartTag) {
                takeTag(t, tokens);
                inStyle = t.element == HtmlElement::Style && !t.inForeign;
                continue;
            }
            if (t.kind == HtmlTokenKind::Text && inStyle && t.textKind == HtmlTextKind::RawText)
                takeCss(m_page.sliced(t.innerStart, t.innerEnd - t.innerStart), true);
            inStyle = false;
        }
        return m_result;
    }

private:
    // The first <base> with an href decides, wherever it is, as in the linking pass.
    void findBase(const QString& pageAddress)
    {
        if (QLatin1String(m_page.constData(), m_page.size()).indexOf(QLatin1String("<base"), 0, Qt::CaseInsensitive) < 0)
            return;
        HtmlTokenizer<char> tokens(m_page.constData(), m_page.size());
        HtmlToken t;
        while (tokens.next(t) && t.kind != HtmlTokenKind::Cut) {
            if (t.kind != HtmlTokenKind::StartTag || t.element != HtmlElement::Base)
                continue;
            const HtmlAttribute* href = tokens.attribute(AddressAttributes::kBase);
            if (!href)
                continue;
            const WebAddress base = WebAddress::parse(UsableBase(value(*href), pageAddress));
            if (base.canBeBase())
                m_base = base;
            return;
        }
    }

    // An attribute's value with its character references decoded.
    QString value(const HtmlAttribute& a) const
    {
        const QByteArrayView raw = m_page.sliced(a.valueStart, a.valueEnd - a.valueStart);
        const QString value = text(raw);
        return raw.contains('&') ? CharacterReferences::decode(value, CharacterReferences::Where::Attribute) : value;
    }

    // Bytes of the page as address text: a run past ASCII in the page's encoding, or
    // percent-encoded as it is, so that the address is the one the linking pass reads.
    QString text(QByteArrayView raw) const
    {
        static constexpr char kHex[] = "0123456789ABCDEF";
        QString out;
        out.reserve(raw.size());
        for (qsizetype p = 0; p < raw.size();) {
            if (uchar(raw[p]) < 0x80) {
                out += QLatin1Char(raw[p++]);
                continue;
            }
            qsizetype run = p;
            while (run < raw.size() && uchar(raw[run]) >= 0x80)
                ++run;
            const QByteArrayView bytes = raw.sliced(p, run - p);
            if (!m_charset.isEmpty()) {
                out += QStringDecoder(m_charset.constData())(bytes);
            } else {
                for (const char b : bytes) {
                    out += QLatin1Char('%');
                    out += QLatin1Char(kHex[uchar(b) >> 4]);
                    out += QLatin1Char(kHex[uchar(b) & 0xF]);
                }
            }
            p = run;
        }
        return out;
    }

    QString attributeValue(const HtmlTokenizer<char>& tokens, std::string_view name) const
    {
        const HtmlAttribute* a = tokens.attribute(name);
        return a ? value(*a) : QString();
    }

    bool named(const HtmlToken& t, const HtmlTokenizer<char>& tokens, std::string_view name) const
    {
        return tokens.equalsName(t.innerStart, t.innerEnd, name);
    }

    // The tag's addresses that AddressAttributes says are loaded, in its order; an input
    // only of type image, a link only when its rel says it loads.
    void takeTag(const HtmlToken& t, const HtmlTokenizer<char>& tokens)
    {
        if (m_scripts && t.element == HtmlElement::Script && !t.inForeign && isScript(attributeValue(tokens, "type")))
            takeUrl(attributeValue(tokens, "src"));
        for (const AddressAttributes::Entry& e : AddressAttributes::entries()) {
            if (!e.loaded.any && e.loaded.names.front().empty())
                continue; // loaded nowhere
            const HtmlAttribute* a = tokens.attribute(e.name);
            if (!a || !AddressAttributes::on(e.loaded, t, tokens))
                continue;
            if (e.holds == AddressAttributes::Holds::Address && !loads(t, tokens))
                continue;
            switch (e.holds) {
            case AddressAttributes::Holds::Address:
                takeUrl(value(*a));
                break;
            case AddressAttributes::Holds::Srcset:
                takeSrcset(value(*a));
                break;
            case AddressAttributes::Holds::Style:
                takeCss(value(*a).toUtf8(), false);
                break;
            }
        }
    }

    // An input loads its src only as a button of type image, a link its href only when
    // its rel names something shown (loadsLink); every other tag loads what it names.
    bool loads(const HtmlToken& t, const HtmlTokenizer<char>& tokens) const
    {
        if (named(t, tokens, "input"))
            return attributeValue(tokens, "type").trimmed().compare(QLatin1String("image"), Qt::CaseInsensitive) == 0;
        if (named(t, tokens, "link"))
            return loadsLink(attributeValue(tokens, "rel"), attributeValue(tokens, "as"), m_scripts);
        return true;
    }

    // A script element's type that a browser runs: none, a JavaScript type or "module".
    static bool isScript(const QString& type)
    {
        const QString t = type.trimmed().toLower();
        return t.isEmpty() || t == QLatin1String("module") || t == QLatin1String("text/javascript")
               || t == QLatin1String("application/javascript") || t == QLatin1String("text/ecmascript")
               || t == QLatin1String("application/ecmascript") || t == QLatin1String("text/jscript");
    }

    // A link rel that names a style sheet or an icon ("icon", "shortcut icon",
    // "apple-touch-icon", "mask-icon"), or preloads a style sheet, font or picture
    // (as), which a page's own script may then put in place; with scripts, a module
    // or a script preloaded too.
    static bool loadsLink(const QString& rel, const QString& as, bool scripts)
    {
        static const char* const preloaded[] = {"style", "font", "image"};
        const QString kind = as.trimmed();
        const bool usable = std::any_of(std::begin(preloaded), std::end(preloaded), [&](const char* k) {
            return kind.compare(QLatin1String(k), Qt::CaseInsensitive) == 0;
        }) || (scripts && kind.compare(QLatin1String("script"), Qt::CaseInsensitive) == 0);
        qsizetype p = 0;
        while (p < rel.size()) {
            while (p < rel.size() && isHtmlSpace(rel[p].unicode()))
                ++p;
            const qsizetype start = p;
            while (p < rel.size() && !isHtmlSpace(rel[p].unicode()))
                ++p;
            const QStringView word = QStringView(rel).sliced(start, p - start);
            if (word.compare(QLatin1String("stylesheet"), Qt::CaseInsensitive) == 0
                || word.compare(QLatin1String("icon"), Qt::CaseInsensitive) == 0
                || word.endsWith(QLatin1String("-icon"), Qt::CaseInsensitive)
                || word.endsWith(QLatin1String("-icon-precomposed"), Qt::CaseInsensitive)
                || (usable && word.compare(QLatin1String("preload"), Qt::CaseInsensitive) == 0)
                || (scripts && word.compare(QLatin1String("modulepreload"), Qt::CaseInsensitive) == 0))
                return true;
        }
        return false;
    }

    void takeSrcset(const QString& srcset)
    {
        if (srcset.isEmpty())
            return;
        const SrcSet::Result r = SrcSet::read(srcset, m_cap);
        for (const SrcSet::Candidate& c : r.candidates)
            takeUrl(srcset.mid(c.urlBegin, c.urlLength));
        if (!r.complete)
            m_result.complete = false;
    }

    // The references of css: the page's own bytes (a style element) when ofPage, else
    // UTF-8 (a style attribute's value, decoded already).
    void takeCss(QByteArrayView css, bool ofPage)
    {
        // A browser reads the text in the page's encoding before its escapes, which give
        // characters: read in UTF-8, the escapes' bytes and the page's are alike.
        const QByteArray utf8 = ofPage && !m_charset.isEmpty() ? QString(QStringDecoder(m_charset.constData())(css)).toUtf8()
                                                               : QByteArray();
        const bool bytewise = ofPage && m_charset.isEmpty();
        const QByteArrayView sheet = utf8.isNull() ? css : QByteArrayView(utf8);
        // A style attribute holds declarations, where an @import names nothing.
        const StyleSheetReader::Result r
            = ofPage ? StyleSheetReader::read(sheet, m_cap) : StyleSheetReader::readDeclarations(sheet, m_cap);
        for (const StyleSheetReader::Reference& ref : r.references)
            // Past ASCII, what the reader wrote itself (an escape, a NUL) is UTF-8; bytes
            // that are not are the page's own, kept as they are.
            takeUrl(bytewise && !ref.value.isValidUtf8() ? text(ref.value) : QString::fromUtf8(ref.value));
        // Past the cap the text is not read on: what it names beyond is left out.
        if (!r.complete)
            m_result.complete = false;
    }

    void takeUrl(const QString& reference)
    {
        if (!m_result.complete || !m_base.isValid())
            return;
        // Browsers drop tabs and line breaks and trim the rest (WebAddress does too).
        const QString trimmed = reference.trimmed();
        if (trimmed.isEmpty() || trimmed.front() == u'#')
            return;
        const WebAddress address = m_base.resolved(trimmed);
        if (!address.isWeb() || m_seen.contains(address.normalForm()))
            return;
        if (m_result.addresses.size() >= m_cap) {
            m_result.complete = false;
            return;
        }
        m_seen.insert(address.normalForm());
        m_result.addresses.append(address.withFragment(QString()));
    }

    const QByteArrayView m_page;
    const qsizetype m_cap;
    const bool m_scripts; // the page's scripts are kept with it
    QByteArray m_charset; // the page's encoding when its bytes past ASCII are read in it
    WebAddress m_base;
    QSet<QString> m_seen;
    PageRequisites::Result m_result;
};

} // namespace

PageRequisites::Result PageRequisites::find(QByteArrayView page, const QString& pageAddress, qsizetype cap,
                                            QByteArrayView charset, bool scripts)
{
    return Finder(page, cap, charset, scripts).run(pageAddress);
}
