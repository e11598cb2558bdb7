#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <QtGlobal>

// The one reader of HTML markup in the programs: the link scan, the browser component and
// the fetcher all read tags, attributes and text through it. It reads as the HTML
// standard's tokenizer does, for what the programs look at: tags and their attributes,
// comments, the doctype, raw text and RCDATA elements, foreign content (svg, math) and
// CDATA sections there. It builds no tree and decodes nothing: each token is a range of
// the input, so that a rewrite keeps every character it does not change (character
// references are read by CharacterReferences). Positions are 0-based indexes into the
// input. Reading the whole input takes time linear in its length and allocates only the
// attribute list, which is reused from tag to tag.
//
// Char is char16_t (a QString's text) or char (the bytes of an ASCII-compatible page, one
// character per byte): the same code reads both, without converting the page.

enum class HtmlTokenKind : std::uint8_t {
    Text,     // characters; textKind says how they are read
    StartTag, // "<name ...>"
    EndTag,   // "</name ...>"; its attributes are read over and not kept
    Comment,  // "<!--...-->", and the bogus comments "<?...>", "<!x...>", "</1...>", "</>"
    Doctype,  // "<!DOCTYPE ...>"
    Cut,      // a tag that the end of the input cuts off, from its "<" to the end
};

enum class HtmlTextKind : std::uint8_t {
    Data,    // ordinary text: character references count
    RcData,  // the contents of title and textarea: references count, tags do not
    RawText, // the contents of script, style, xmp, iframe, noembed, noframes, template and
             // plaintext: as written
    CData,   // a "<![CDATA[...]]>" section in svg or math: as written
};

// The elements the programs tell apart; every other name is Other.
enum class HtmlElement : std::uint8_t {
    Other, A, Base, Form, Iframe, Img, Math, Noembed, Noframes, Object, Plaintext, Script, Style, Svg,
    Template, Textarea, Title, Xmp,
};

enum class HtmlQuoting : std::uint8_t { None, Bare, Double, Single }; // None: no value at all

struct HtmlAttribute {
    qsizetype nameStart = 0;
    qsizetype nameEnd = 0;
    qsizetype valueStart = 0; // the value as written, without its quotes
    qsizetype valueEnd = 0;
    HtmlQuoting quoting = HtmlQuoting::None;
};

struct HtmlToken {
    HtmlTokenKind kind = HtmlTokenKind::Text;
    HtmlTextKind textKind = HtmlTextKind::Data;
    HtmlElement element = HtmlElement::Other; // of a tag
    bool selfClosing = false;                 // a start tag that ends in "/>"
    bool inForeign = false;                   // read inside svg or math
    qsizetype begin = 0;                      // the token: from its "<" to after its ">", or the text
    qsizetype end = 0;
    qsizetype innerStart = 0; // a tag's name, a comment's or doctype's body, the text itself
    qsizetype innerEnd = 0;   // (for CDATA without its markers)
};

template <typename Char>
class HtmlTokenizer
{
public:
    // At most this many attributes of a tag are kept; later ones are read over. No real
    // tag comes near.
    static constexpr qsizetype kMaxAttributes = 256;

    // Reads data[0, size), which must outlive the tokenizer.
    HtmlTokenizer(const Char* data, qsizetype size);

    // The next token, in order; false at the end of the input. Tokens cover the input
    // whole and in order, apart from the cut tag, which is always the last.
    bool next(HtmlToken& token);

    // The attributes of the last start tag read, in order, without repeats: of two with
    // the same name (ASCII letters in any case) the first is kept, as in browsers.
    const std::vector<HtmlAttribute>& attributes() const { return m_attributes; }

    // The first attribute of the last start tag named name (lower-case ASCII), or null.
    const HtmlAttribute* attribute(std::string_view name) const;

    // text[from, to) equals name (lower-case ASCII) in any letter case.
    bool equalsName(qsizetype from, qsizetype to, std::string_view name) const;

    // Reads attributes from pos, just after a tag's name, up to the tag's ">" as next()
    // reads those of a start tag (attributes() gives them), without moving the reading
    // on: for a reader with rules of its own for where a tag begins. The position after
    // the ">", or -1 when the input ends first.
    qsizetype readAttributesAt(qsizetype pos);

    // Goes on reading from pos as ordinary text outside any element: for a reader that
    // steps over markup it does not take (never backwards past what it has read, to stay
    // linear).
    void restartAt(qsizetype pos);

private:
    enum class State : std::uint8_t { Data, RcData, RawText, Plaintext };

    bool readMarkup(HtmlToken& token, qsizetype lt);
    bool readTag(HtmlToken& token, qsizetype lt, bool endTag);
    qsizetype readAttributes(qsizetype i, bool keep, bool& selfClosing);
    void readComment(HtmlToken& token, qsizetype lt);
    void comment(HtmlToken& token, qsizetype lt, qsizetype bodyStart);
    void enter(const HtmlToken& tag);
    bool startsMarkup(qsizetype lt) const;
    bool startsWith(qsizetype pos, std::string_view text, bool anyCase) const;
    qsizetype rawEnd(qsizetype from) const;
    qsizetype closingQuote(char16_t quote, qsizetype from);
    HtmlElement elementAt(qsizetype from, qsizetype to) const;
    void addAttribute(const HtmlAttribute& attribute);
    qsizetype find(char16_t c, qsizetype from) const;
    char16_t at(qsizetype i) const;

    const Char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    State m_state = State::Data;
    HtmlElement m_rawElement = HtmlElement::Other; // whose end tag ends RcData or RawText
    int m_foreignDepth = 0;
    qsizetype m_noDoubleFrom = -1; // no '"' from here on; -1: not known
    qsizetype m_noSingleFrom = -1;
    std::vector<HtmlAttribute> m_attributes;
};

extern template class HtmlTokenizer<char>;
extern template class HtmlTokenizer<char16_t>;
