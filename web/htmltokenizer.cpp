/*
 * Splits HTML, held as bytes or as UTF-16, into tags, comments, doctypes and text, one token for
 * each call of next(). Tokens carry positions into the caller's buffer, not copies, so the buffer
 * must outlive the tokenizer. next() sends markup through readMarkup to the tag and comment
 * readers, then enter() notes what a start tag changes: m_state and m_rawElement make the
 * following content raw text, and m_foreignDepth counts open svg and math elements. Attributes are
 * kept apart from the token, in m_attributes, until another start tag is read or readAttributesAt
 * refills them.
 */
#include "htmltokenizer.h"

#include <cstring>

#include <QStringView>

#include "htmlcharacters.h"

namespace {

// What ends a name or a bare value in a tag, by character class: one table look instead
// of a run of comparisons in the loops that read every tag of a page.
enum : unsigned char { kSpace = 1, kSlash = 2, kGt = 4, kEquals = 8 };

constexpr auto kClasses = [] {
    struct Table {
        unsigned char c[128] = {};
    } t;
    t.c[int(' ')] = t.c[int('\t')] = t.c[int('\n')] = t.c[int('\f')] = t.c[int('\r')] = kSpace;
    t.c[int('/')] = kSlash;
    t.c[int('>')] = kGt;
    t.c[int('=')] = kEquals;
    return t;
}();

// The range test keeps characters beyond ASCII from indexing past the table; they have class 0 and
// so never end a name or value.
inline unsigned char classOf(char16_t c)
{
    return c < 128 ? kClasses.c[c] : 0;
}

// Setting bit 0x20 folds capitals onto small letters without letting neighbours in: "@" becomes
// 0x60, just below "a", and "[" becomes 0x7B, just above "z".
bool isAsciiLetter(char16_t c)
{
    return (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
}

struct KnownElement {
    std::string_view name;
    HtmlElement element;
};

// Names must be in small letters, because equalsName lowers only the page's side. A name longer
// than "plaintext", with its 9 letters, also needs the length limit in elementAt raised. An
// element that enter() turns into raw text must be listed here, since rawEnd takes the name of its
// end tag from this table.
constexpr KnownElement kKnown[] = {
    {"a", HtmlElement::A},           {"base", HtmlElement::Base},         {"form", HtmlElement::Form},
    {"iframe", HtmlElement::Iframe}, {"img", HtmlElement::Img},           {"math", HtmlElement::Math},
    {"noembed", HtmlElement::Noembed}, {"noframes", HtmlElement::Noframes}, {"object", HtmlElement::Object},
    {"plaintext", HtmlElement::Plaintext}, {"script", HtmlElement::Script}, {"style", HtmlElement::Style},
    {"svg", HtmlElement::Svg},       {"template", HtmlElement::Template}, {"textarea", HtmlElement::Textarea},
    {"title", HtmlElement::Title},   {"xmp", HtmlElement::Xmp},
};

std::string_view nameOf(HtmlElement element)
{
    for (const KnownElement& k : kKnown) {
        if (k.element == element)
            return k.name;
    }
    return {};
}

} // namespace

template <typename Char>
HtmlTokenizer<Char>::HtmlTokenizer(const Char* data, qsizetype size)
    : m_data(data)
    , m_size(size)
{
}

// Does not check i; callers compare it with m_size first. The cast through unsigned char stops
// sign extension: byte 0xE9 reads as 0x00E9, where a signed char would give 0xFFE9.
template <typename Char>
char16_t HtmlTokenizer<Char>::at(qsizetype i) const
{
    if constexpr (sizeof(Char) == 1)
        return char16_t(static_cast<unsigned char>(m_data[i]));
    else
        return m_data[i];
}

template <typename Char>
qsizetype HtmlTokenizer<Char>::find(char16_t c, qsizetype from) const
{
    if (from >= m_size)
        return -1;
    if constexpr (sizeof(Char) == 1) {
        const void* found = std::memchr(m_data + from, int(c), std::size_t(m_size - from));
        return found ? static_cast<const Char*>(found) - m_data : -1;
    } else {
        return QStringView(m_data, m_size).indexOf(QChar(c), from);
    }
}

// Compares without regard to ASCII case, provided name is in small letters. The range must lie
// inside the input.
template <typename Char>
bool HtmlTokenizer<Char>::equalsName(qsizetype from, qsizetype to, std::string_view name) const
{
    if (to - from != qsizetype(name.size()))
        return false;
    for (qsizetype k = 0; k < to - from; ++k) {
        const char16_t c = at(from + k);
        const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c | 0x20) : c;
        if (lower != char16_t(name[std::size_t(k)]))
            return false;
    }
    return true;
}

// Looks among the attributes of the last start tag read, or of the last readAttributesAt call; end
// tags leave the list alone. The pointer is into m_attributes, so it must not be used once the
// list is refilled.
template <typename Char>
const HtmlAttribute* HtmlTokenizer<Char>::attribute(std::string_view name) const
{
    for (const HtmlAttribute& a : m_attributes) {
        if (equalsName(a.nameStart, a.nameEnd, name))
            return &a;
    }
    return nullptr;
}

// Drops raw text and svg or math nesting, so reading resumes at pos as ordinary page content. The
// remembered quote positions can stay, because they describe the input and not the place reached
// in it.
template <typename Char>
void HtmlTokenizer<Char>::restartAt(qsizetype pos)
{
    m_pos = qBound<qsizetype>(0, pos, m_size);
    m_state = State::Data;
    m_foreignDepth = 0;
}

template <typename Char>
HtmlElement HtmlTokenizer<Char>::elementAt(qsizetype from, qsizetype to) const
{
    const qsizetype length = to - from;
    if (length < 1 || length > 9)
        return HtmlElement::Other;
    // A cheap test on length and first letter spares most names the full comparison.
    const char16_t first = at(from) | 0x20;
    for (const KnownElement& k : kKnown) {
        if (qsizetype(k.name.size()) == length && char16_t(k.name.front()) == first && equalsName(from, to, k.name))
            return k.element;
    }
    return HtmlElement::Other;
}

template <typename Char>
void HtmlTokenizer<Char>::addAttribute(const HtmlAttribute& attribute)
{
    // Each new name is compared with those kept, so the limit also bounds the work on a tag with a
    // huge number of attributes. Those beyond it are still read past, but not stored.
    if (qsizetype(m_attributes.size()) >= kMaxAttributes)
        return;
    const qsizetype length = attribute.nameEnd - attribute.nameStart;
    for (const HtmlAttribute& a : m_attributes) {
        if (a.nameEnd - a.nameStart != length)
            continue;
        qsizetype k = 0;
        while (k < length) {
            char16_t x = at(a.nameStart + k);
            char16_t y = at(attribute.nameStart + k);
            if (x >= u'A' && x <= u'Z')
                x |= 0x20;
            if (y >= u'A' && y <= u'Z')
                y |= 0x20;
            if (x != y)
                break;
            ++k;
        }
        if (k == length)
            return; // a repeat: the first counts
    }
    m_attributes.push_back(attribute);
}

template <typename Char>
qsizetype HtmlTokenizer<Char>::closingQuote(char16_t quote, qsizetype from)
{
    // Once a quote is known never to close, later searches for it end at once.
    qsizetype& none = quote == u'"' ? m_noDoubleFrom : m_noSingleFrom;
    // A negative value means no search has failed yet; otherwise it is the lowest position from
    // which one did. After a failure from 500, a search from 700 returns at once, while one from
    // 300 must still look and may lower the value to 300.
    if (none >= 0 && from >= none)
        return -1;
    const qsizetype found = find(quote, from);
    if (found < 0)
        none = none < 0 ? from : qMin(none, from);
    return found;
}

// Reads from behind the tag name to behind the closing ">" and returns that position, or -1 when
// the input ends inside the tag. A ">" within quotes does not end the tag. With keep false the
// attributes are only stepped over.
template <typename Char>
qsizetype HtmlTokenizer<Char>::readAttributes(qsizetype i, bool keep, bool& selfClosing)
{
    const qsizetype n = m_size;
    for (;;) {
        while (i < n && isHtmlSpace(at(i)))
            ++i;
        if (i >= n)
            return -1;
        char16_t c = at(i);
        if (c == u'>') {
            ++i;
            break;
        }
        if (c == u'/') {
            ++i;
            // Only a "/" directly before ">" closes the element itself; any other slash between
            // attributes is skipped.
            if (i < n && at(i) == u'>') {
                selfClosing = true;
                ++i;
                break;
            }
            continue;
        }
        // The name takes its first character whatever it is, so that a stray "=" moves on.
        HtmlAttribute attribute;
        attribute.nameStart = i++;
        while (i < n && !(classOf(at(i)) & (kSpace | kSlash | kGt | kEquals)))
            ++i;
        attribute.nameEnd = i;
        while (i < n && isHtmlSpace(at(i)))
            ++i;
        if (i < n && at(i) == u'=') {
            ++i;
            while (i < n && isHtmlSpace(at(i)))
                ++i;
            if (i >= n)
                return -1;
            c = at(i);
            if (c == u'"' || c == u'\'') {
                const qsizetype close = closingQuote(c, i + 1);
                if (close < 0)
                    return -1;
                attribute.quoting = c == u'"' ? HtmlQuoting::Double : HtmlQuoting::Single;
                attribute.valueStart = i + 1;
                attribute.valueEnd = close;
                i = close + 1;
            } else {
                attribute.quoting = HtmlQuoting::Bare;
                attribute.valueStart = i;
                // A slash does not end a bare value, so in "<a href=x/>" the value is "x/" and the
                // tag is not self-closing.
                while (i < n && !(classOf(at(i)) & (kSpace | kGt)))
                    ++i;
                attribute.valueEnd = i;
            }
        } else {
            // An attribute without "=" gets an empty value range at the end of its name. Blanks
            // skipped in looking for "=" do no harm, as the next round starts at the next name.
            attribute.valueStart = attribute.valueEnd = attribute.nameEnd;
        }
        if (keep)
            addAttribute(attribute);
    }
    return i;
}

// Replaces the stored attributes with those found from pos, which must lie behind a tag's name. It
// leaves m_pos alone, so it does not disturb the sequence of next().
template <typename Char>
qsizetype HtmlTokenizer<Char>::readAttributesAt(qsizetype pos)
{
    m_attributes.clear();
    bool selfClosing = false;
    return readAttributes(pos, true, selfClosing);
}

template <typename Char>
bool HtmlTokenizer<Char>::readTag(HtmlToken& token, qsizetype lt, bool endTag)
{
    const qsizetype n = m_size;
    qsizetype i = lt + (endTag ? 2 : 1);
    const qsizetype nameStart = i;
    // Unlike in an attribute name, "=" does not end a tag name: "<a=b>" is an element named "a=b",
    // which elementAt reports as Other.
    while (i < n && !(classOf(at(i)) & (kSpace | kSlash | kGt)))
        ++i;
    token.kind = endTag ? HtmlTokenKind::EndTag : HtmlTokenKind::StartTag;
    token.innerStart = nameStart;
    token.innerEnd = i;
    token.selfClosing = false;
    token.element = elementAt(nameStart, i);
    if (!endTag)
        m_attributes.clear();
    bool selfClosing = false;
    // An end tag's attributes are read but not kept, so that a quoted ">" in them does not end the
    // tag early. On failure begin and end are still unset; next() fills them in when it makes the
    // token a Cut.
    i = readAttributes(i, !endTag, selfClosing);
    if (i < 0)
        return false;
    token.selfClosing = selfClosing && !endTag;
    token.begin = lt;
    token.end = i;
    m_pos = i;
    return true;
}

template <typename Char>
void HtmlTokenizer<Char>::comment(HtmlToken& token, qsizetype lt, qsizetype bodyStart)
{
    // A bogus comment: to the next ">", or to the end.
    const qsizetype gt = find(u'>', bodyStart);
    token.kind = HtmlTokenKind::Comment;
    token.begin = lt;
    token.innerStart = bodyStart;
    token.innerEnd = gt < 0 ? m_size : gt;
    token.end = gt < 0 ? m_size : gt + 1;
}

template <typename Char>
void HtmlTokenizer<Char>::readComment(HtmlToken& token, qsizetype lt)
{
    const qsizetype body = lt + 4;
    token.kind = HtmlTokenKind::Comment;
    token.begin = lt;
    token.innerStart = body;
    if (body < m_size && at(body) == u'>') { // "<!-->"
        token.innerEnd = body;
        token.end = body + 1;
        return;
    }
    if (body + 1 < m_size && at(body) == u'-' && at(body + 1) == u'>') { // "<!--->"
        token.innerEnd = body;
        token.end = body + 2;
        return;
    }
    // Searching for the single character is many times faster than for "-->".
    for (qsizetype gt = find(u'>', body); gt >= 0; gt = find(u'>', gt + 1)) {
        // The bound keeps the opening dashes from serving as closing ones too. In "<!--a-->" the
        // body starts at 4 and ">" is at 7, so the dashes at 5 and 6 close it, innerEnd is 5 and
        // end is 8.
        if (gt - 2 >= body && at(gt - 1) == u'-' && at(gt - 2) == u'-') {
            token.innerEnd = gt - 2;
            token.end = gt + 1;
            return;
        }
        if (gt - 3 >= body && at(gt - 1) == u'!' && at(gt - 2) == u'-' && at(gt - 3) == u'-') { // "--!>"
            token.innerEnd = gt - 3;
            token.end = gt + 1;
            return;
        }
    }
    token.innerEnd = m_size; // never closed: it runs to the end
    token.end = m_size;
}

template <typename Char>
bool HtmlTokenizer<Char>::startsWith(qsizetype pos, std::string_view text, bool anyCase) const
{
    if (m_size - pos < qsizetype(text.size()))
        return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        char16_t c = at(pos + qsizetype(k));
        if (anyCase && c >= u'A' && c <= u'Z')
            c |= 0x20;
        if (c != char16_t(text[k]))
            return false;
    }
    return true;
}

// Needs startsMarkup(lt) to be true, which guarantees the characters read here exist. False comes
// only from a tag that the input cuts off; comments and CDATA that never close run to the end and
// still count as read.
template <typename Char>
bool HtmlTokenizer<Char>::readMarkup(HtmlToken& token, qsizetype lt)
{
    const char16_t c = at(lt + 1);
    if (isAsciiLetter(c))
        return readTag(token, lt, false);
    if (c == u'/') {
        const char16_t d = at(lt + 2); // readMarkup is called with lt + 2 inside the input
        if (isAsciiLetter(d))
            return readTag(token, lt, true);
        if (d == u'>') { // "</>": nothing at all
            token.kind = HtmlTokenKind::Comment;
            token.begin = lt;
            token.innerStart = token.innerEnd = lt + 2;
            token.end = lt + 3;
            return true;
        }
        comment(token, lt, lt + 2);
        return true;
    }
    if (c == u'?') {
        comment(token, lt, lt + 1);
        return true;
    }
    // c is "!"
    if (startsWith(lt + 2, "--", false)) {
        readComment(token, lt);
    } else if (startsWith(lt + 2, "doctype", true)) {
        comment(token, lt, lt + 9);
        // comment() sets the kind to Comment, so the doctype's kind has to be written after it.
        token.kind = HtmlTokenKind::Doctype;
    } else if (m_foreignDepth > 0 && startsWith(lt + 2, "[CDATA[", false)) {
        // "<![CDATA[" is 9 characters long. Outside svg and math the same characters fall to the
        // last branch and make a comment that ends at the first ">".
        const qsizetype body = lt + 9;
        qsizetype close = -1;
        for (qsizetype gt = find(u'>', body); gt >= 0 && close < 0; gt = find(u'>', gt + 1)) {
            if (gt - 2 >= body && at(gt - 1) == u']' && at(gt - 2) == u']')
                close = gt - 2;
        }
        token.kind = HtmlTokenKind::Text;
        token.textKind = HtmlTextKind::CData;
        token.begin = lt;
        token.innerStart = body;
        token.innerEnd = close < 0 ? m_size : close;
        token.end = close < 0 ? m_size : close + 3;
    } else {
        comment(token, lt, lt + 2);
    }
    return true;
}

// Decides whether a "<" is markup or plain text, as in "a < b" or "<3". For "</" a third character
// must exist, because readMarkup reads it unchecked.
template <typename Char>
bool HtmlTokenizer<Char>::startsMarkup(qsizetype lt) const
{
    if (lt + 1 >= m_size)
        return false;
    const char16_t c = at(lt + 1);
    if (c == u'/')
        return lt + 2 < m_size; // "</" at the very end is text
    return isAsciiLetter(c) || c == u'!' || c == u'?';
}

template <typename Char>
qsizetype HtmlTokenizer<Char>::rawEnd(qsizetype from) const
{
    const std::string_view name = nameOf(m_rawElement);
    const qsizetype length = qsizetype(name.size());
    for (qsizetype lt = find(u'<', from); lt >= 0; lt = find(u'<', lt + 1)) {
        // Requiring a character after the name keeps the read below in bounds, and testing it
        // keeps "</scripts>" from ending a script. An end tag name cut off by the end of input
        // does not count.
        const qsizetype after = lt + 2 + length;
        if (after < m_size && at(lt + 1) == u'/' && equalsName(lt + 2, after, name)) {
            const char16_t c = at(after);
            if (isHtmlSpace(c) || c == u'/' || c == u'>')
                return lt;
        }
    }
    return -1;
}

template <typename Char>
bool HtmlTokenizer<Char>::next(HtmlToken& token)
{
    if (m_pos >= m_size)
        return false;
    // Taken before the tag itself is counted, so an outermost "<svg>" start tag is not in foreign
    // content but its end tag is.
    token.inForeign = m_foreignDepth > 0;
    token.element = HtmlElement::Other;
    token.selfClosing = false;
    token.textKind = HtmlTextKind::Data;
    token.begin = m_pos;
    if (m_state != State::Data) {
        const qsizetype end = m_state == State::Plaintext ? -1 : rawEnd(m_pos);
        token.textKind = m_state == State::RcData ? HtmlTextKind::RcData : HtmlTextKind::RawText;
        // Empty raw content gives no text token: after "<title>" in "<title></title>" the next
        // token is the end tag, which HtmlText::pageTitle relies on to tell an empty title.
        // Plaintext gives -1 here and so takes the rest of the input.
        if (end != m_pos) {
            token.kind = HtmlTokenKind::Text;
            token.end = token.innerEnd = end < 0 ? m_size : end;
            token.innerStart = m_pos;
            m_pos = token.end;
            if (end >= 0)
                m_state = State::Data;
            return true;
        }
        m_state = State::Data; // the end tag follows at once
        token.textKind = HtmlTextKind::Data;
    }
    if (at(m_pos) == u'<' && startsMarkup(m_pos)) {
        const qsizetype lt = m_pos;
        if (!readMarkup(token, lt)) {
            // An unfinished tag swallows the rest of the input as one Cut token, so a reader
            // looking for start tags never sees it as one.
            token.kind = HtmlTokenKind::Cut;
            token.begin = lt;
            token.end = m_size;
            token.innerEnd = qMin(token.innerEnd, m_size);
            m_pos = m_size;
            return true;
        }
        m_pos = token.end;
        // Svg and math share one depth count, and the test for a positive depth keeps a stray end
        // tag from taking it below zero.
        if (token.kind == HtmlTokenKind::StartTag)
            enter(token);
        else if (token.kind == HtmlTokenKind::EndTag && m_foreignDepth > 0
                 && (token.element == HtmlElement::Svg || token.element == HtmlElement::Math))
            --m_foreignDepth;
        return true;
    }
    // Text up to the next "<" that begins markup.
    qsizetype lt = find(u'<', m_pos + 1);
    while (lt >= 0 && !startsMarkup(lt))
        lt = find(u'<', lt + 1);
    token.kind = HtmlTokenKind::Text;
    token.innerStart = m_pos;
    token.end = token.innerEnd = lt < 0 ? m_size : lt;
    m_pos = token.end;
    return true;
}

// Sets how next() reads what follows a start tag. Self-closing matters for svg and math only:
// "<svg/>" opens no level, while "<script/>" outside them still starts raw text.
template <typename Char>
void HtmlTokenizer<Char>::enter(const HtmlToken& tag)
{
    const HtmlElement e = tag.element;
    if (e == HtmlElement::Svg || e == HtmlElement::Math) {
        if (!tag.selfClosing)
            ++m_foreignDepth;
        return;
    }
    // In svg and math, style and script are elements like any other.
    if (m_foreignDepth > 0)
        return;
    switch (e) {
    case HtmlElement::Script:
    case HtmlElement::Style:
    case HtmlElement::Xmp:
    case HtmlElement::Iframe:
    case HtmlElement::Noembed:
    case HtmlElement::Noframes:
    case HtmlElement::Template: // its contents hold no link: read as text to its end tag
        m_state = State::RawText;
        m_rawElement = e;
        break;
    case HtmlElement::Title:
    case HtmlElement::Textarea:
        m_state = State::RcData;
        m_rawElement = e;
        break;
    // No m_rawElement is needed, as next() looks for no end tag in this state.
    case HtmlElement::Plaintext:
        m_state = State::Plaintext;
        break;
    default:
        break;
    }
}

// The member templates are defined in this source file, so code elsewhere can link only to the
// character types instantiated here; another type needs its own line.
template class HtmlTokenizer<char>;
template class HtmlTokenizer<char16_t>;
