#include "scriptremover.h"

#include <string_view>

#include "addressattributes.h"
#include "characterreferences.h"
#include "htmltokenizer.h"

namespace {

using Tokens = HtmlTokenizer<char>;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

QByteArrayView valueOf(QByteArrayView page, const HtmlAttribute& attribute)
{
    return page.sliced(attribute.valueStart, attribute.valueEnd - attribute.valueStart);
}

// The value without the white space around it, in small letters.
QByteArray trimmedLower(QByteArrayView value)
{
    QByteArray out = value.trimmed().toByteArray();
    for (char& c : out)
        c = lower(c);
    return out;
}

bool namedOn(const Tokens& tokens, const HtmlAttribute& attribute)
{
    return attribute.nameEnd - attribute.nameStart > 2 && tokens.equalsName(attribute.nameStart, attribute.nameStart + 2, "on");
}

// The value, read as a browser reads an address (references decoded, tabs and line breaks
// dropped, control characters and spaces in front skipped), starts with "javascript:".
// Reads no further than that.
bool isScriptAddress(QByteArrayView page, const HtmlAttribute& attribute)
{
    static constexpr std::string_view kScheme = "javascript:";
    std::size_t matched = 0;
    qsizetype i = attribute.valueStart;
    while (i < attribute.valueEnd && matched < kScheme.size()) {
        char32_t c = char32_t(uchar(page[i]));
        qsizetype next = i + 1;
        if (c == '&') {
            const CharacterReferences::Reference reference =
                CharacterReferences::read(page.first(attribute.valueEnd), i, CharacterReferences::Where::Attribute);
            if (reference.end > i) {
                c = reference.first;
                next = reference.end;
            }
        }
        i = next;
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (matched == 0 && c <= ' ')
            continue;
        if (c > 0x7F || char(lower(char(c))) != kScheme[matched])
            return false;
        ++matched;
    }
    return matched == kScheme.size();
}

bool holdsAddress(const Tokens& tokens, const HtmlAttribute& attribute)
{
    for (const AddressAttributes::Entry& entry : AddressAttributes::entries()) {
        if (entry.holds == AddressAttributes::Holds::Address
            && tokens.equalsName(attribute.nameStart, attribute.nameEnd, entry.name))
            return true;
    }
    return false;
}

// A <script> of this type runs: no type or an empty one, a JavaScript type, "module", or
// any other word that is no media type ("importmap", "speculationrules").
bool typeRuns(QByteArrayView page, const Tokens& tokens)
{
    const HtmlAttribute* type = tokens.attribute("type");
    if (!type || type->quoting == HtmlQuoting::None)
        return true;
    QByteArray value = trimmedLower(valueOf(page, *type));
    if (value.isEmpty() || !value.contains('/'))
        return true;
    const qsizetype semicolon = value.indexOf(';');
    if (semicolon >= 0)
        value = value.first(semicolon).trimmed();
    static const char* const kScriptTypes[] = {
        "application/ecmascript", "application/javascript", "application/x-ecmascript", "application/x-javascript",
        "text/ecmascript", "text/javascript", "text/javascript1.0", "text/javascript1.1", "text/javascript1.2",
        "text/javascript1.3", "text/javascript1.4", "text/javascript1.5", "text/jscript", "text/livescript",
        "text/x-ecmascript", "text/x-javascript",
    };
    for (const char* scriptType : kScriptTypes) {
        if (value == scriptType)
            return true;
    }
    return false;
}

// The value, a list of words apart by white space, holds word (small letters).
bool hasWord(QByteArrayView value, QByteArrayView word)
{
    qsizetype i = 0;
    while (i < value.size()) {
        while (i < value.size() && isSpace(value[i]))
            ++i;
        const qsizetype start = i;
        while (i < value.size() && !isSpace(value[i]))
            ++i;
        if (i > start && trimmedLower(value.sliced(start, i - start)) == word)
            return true;
    }
    return false;
}

// A <link> that has a script loaded.
bool loadsScript(QByteArrayView page, const Tokens& tokens)
{
    const HtmlAttribute* rel = tokens.attribute("rel");
    if (!rel)
        return false;
    const QByteArrayView words = valueOf(page, *rel);
    if (hasWord(words, "modulepreload"))
        return true;
    const HtmlAttribute* as = tokens.attribute("as");
    return hasWord(words, "preload") && as && trimmedLower(valueOf(page, *as)) == "script";
}

// A <meta http-equiv=refresh>: it would take the copy to its address, which no policy stops.
bool refreshes(QByteArrayView page, const Tokens& tokens)
{
    const HtmlAttribute* equiv = tokens.attribute("http-equiv");
    return equiv && trimmedLower(valueOf(page, *equiv)) == "refresh";
}

// Where the attribute's text ends, its closing quote included.
qsizetype attributeEnd(const HtmlAttribute& attribute)
{
    switch (attribute.quoting) {
    case HtmlQuoting::None:
        return attribute.nameEnd;
    case HtmlQuoting::Bare:
        return attribute.valueEnd;
    case HtmlQuoting::Double:
    case HtmlQuoting::Single:
        break;
    }
    return attribute.valueEnd + 1;
}

// Appends the start tag, without the attributes that run a script. A tag with one is
// written again from the attributes the tokenizer kept, which are those a browser takes:
// the repeats it drops are dropped as browsers drop them, and of a tag with more
// attributes than it keeps, the rest go too.
void appendStartTag(QByteArrayView page, const HtmlToken& tag, const Tokens& tokens, QByteArray& out)
{
    const std::vector<HtmlAttribute>& attributes = tokens.attributes();
    bool rewrite = qsizetype(attributes.size()) >= Tokens::kMaxAttributes;
    for (const HtmlAttribute& attribute : attributes) {
        if (namedOn(tokens, attribute) || (holdsAddress(tokens, attribute) && isScriptAddress(page, attribute))) {
            rewrite = true;
            break;
        }
    }
    if (!rewrite) {
        out += page.sliced(tag.begin, tag.end - tag.begin);
        return;
    }
    out += '<';
    out += page.sliced(tag.innerStart, tag.innerEnd - tag.innerStart);
    for (const HtmlAttribute& attribute : attributes) {
        if (namedOn(tokens, attribute) || (holdsAddress(tokens, attribute) && isScriptAddress(page, attribute)))
            continue;
        out += ' ';
        out += page.sliced(attribute.nameStart, attributeEnd(attribute) - attribute.nameStart);
        // Without a value the next name could become one ("rel =x"); an empty one is the same.
        if (attribute.quoting == HtmlQuoting::None)
            out += "=\"\"";
    }
    // Apart from a value without quotes, which would take the "/" in.
    out += tag.selfClosing ? QByteArrayView(" />") : QByteArrayView(">");
}

// After a token is left out: a "<" of text just before it would begin a tag with the text
// after it ("<<script></script>img onerror=...>"), so it is written as a reference.
void closeGap(QByteArray& out)
{
    if (out.endsWith('<')) {
        out.chop(1);
        out += "&lt;";
    }
}

// Appends text with "&", "<" and ">" as references.
void appendEscaped(QByteArrayView text, QByteArray& out)
{
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
}

// The comment or doctype ends as written, not at the end of the page.
bool isClosed(QByteArrayView text)
{
    if (text.startsWith("<!--")) {
        if (text == "<!-->" || text == "<!--->")
            return true;
        const QByteArrayView body = text.sliced(4); // its end is after its start
        return body.endsWith("-->") || body.endsWith("--!>");
    }
    return text.endsWith('>');
}

bool isName(const HtmlToken& tag, const Tokens& tokens, std::string_view name)
{
    return tokens.equalsName(tag.innerStart, tag.innerEnd, name);
}

} // namespace

namespace ScriptRemover {

QByteArray policy()
{
    // 'self' is enough for a copy opened as a file too: Chromium matches its neighbours
    // with it, and file: would let in any file of the machine. Frames and objects get no
    // data: or blob: document, which could carry a script of its own.
    return QByteArrayLiteral("default-src 'none'; script-src 'none'; "
                             "img-src 'self' data: blob:; "
                             "style-src 'self' data: blob: 'unsafe-inline'; "
                             "font-src 'self' data: blob:; "
                             "media-src 'self' data: blob:; "
                             "frame-src 'self'; object-src 'self'; "
                             "base-uri 'none'; form-action 'none'");
}

QByteArray policyMeta()
{
    return "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy() + "\">";
}

QByteArray removeScripts(QByteArrayView whole)
{
    // A byte order mark stays first, where it tells the character set.
    const QByteArrayView bom("\xEF\xBB\xBF");
    const qsizetype skip = whole.startsWith(bom) ? bom.size() : 0;
    const QByteArrayView page = whole.sliced(skip);
    QByteArray out;
    out.reserve(whole.size() + 512);
    out += whole.first(skip);
    const QByteArray meta = policyMeta();
    bool placed = false;
    const auto placeHead = [&] {
        if (!placed)
            out += "<head>" + meta + "</head>";
        placed = true;
    };
    Tokens tokens(page.data(), page.size());
    HtmlToken token;
    bool inScript = false; // within a <script> that is dropped, to its end tag
    bool foreignScript = false; // that one is in svg or math
    int nestedForeign = 0;      // svg and math elements open in it
    int foreignDepth = 0; // svg and math elements open, counted as the tokenizer counts them
    while (tokens.next(token)) {
        const QByteArrayView text = page.sliced(token.begin, token.end - token.begin);
        if (token.element == HtmlElement::Svg || token.element == HtmlElement::Math) {
            if (token.kind == HtmlTokenKind::StartTag && !token.selfClosing)
                ++foreignDepth;
            else if (token.kind == HtmlTokenKind::EndTag && foreignDepth > 0)
                --foreignDepth;
        }
        if (inScript) {
            const bool endTag = token.kind == HtmlTokenKind::EndTag;
            const bool svgOrMath = token.element == HtmlElement::Svg || token.element == HtmlElement::Math;
            // An svg or math script ends with the element it is in, whose end tag stays;
            // one of those inside it goes with it.
            if (foreignScript && svgOrMath && token.kind == HtmlTokenKind::StartTag && !token.selfClosing)
                ++nestedForeign;
            bool endsForeign = false;
            if (foreignScript && svgOrMath && endTag) {
                endsForeign = nestedForeign == 0;
                nestedForeign = qMax(0, nestedForeign - 1);
            }
            if (endTag && (token.element == HtmlElement::Script || endsForeign))
                inScript = false;
            closeGap(out);
            // Its end tag closes the svg elements left open in it, which the tokenizer
            // still counts: svg and math end there for both, so that what is written
            // reads as the page was read.
            if (!inScript && !endsForeign && nestedForeign > 0) {
                for (; foreignDepth > 0; --foreignDepth)
                    out += "</svg>";
                nestedForeign = 0;
                tokens.restartAt(token.end);
            }
            if (!endsForeign)
                continue;
        }
        switch (token.kind) {
        case HtmlTokenKind::Cut:
            closeGap(out);
            continue;
        case HtmlTokenKind::Doctype:
        case HtmlTokenKind::Comment:
            // One the end of the page cuts off would take in what is put after it.
            if (!isClosed(text)) {
                closeGap(out);
                continue;
            }
            out += text;
            continue;
        case HtmlTokenKind::Text:
            if (!placed && !text.trimmed().isEmpty())
                placeHead();
            if (token.textKind == HtmlTextKind::CData) {
                // The same text in svg or math, and no markup where a browser has left
                // them before the tokenizer does ("<svg><p><![CDATA[<script>...").
                appendEscaped(page.sliced(token.innerStart, token.innerEnd - token.innerStart), out);
                continue;
            }
            out += text;
            continue;
        case HtmlTokenKind::EndTag:
            placeHead();
            // In svg and math as well: where the tokenizer's reading of them and a
            // browser's part, the element is HTML's.
            if (isName(token, tokens, "noscript")) {
                closeGap(out);
                continue;
            }
            out += text;
            continue;
        case HtmlTokenKind::StartTag:
            break;
        }
        const bool foreign = token.inForeign || token.element == HtmlElement::Svg || token.element == HtmlElement::Math;
        const bool head = !foreign && isName(token, tokens, "head");
        if (!placed && !head && !(!foreign && isName(token, tokens, "html")))
            placeHead();
        if (token.element == HtmlElement::Script && typeRuns(page, tokens)) {
            // In svg, "<script/>" has no content; in HTML the tag's "/" counts for nothing.
            inScript = !(token.inForeign && token.selfClosing);
            foreignScript = token.inForeign;
            nestedForeign = 0;
            closeGap(out);
            continue;
        }
        if ((isName(token, tokens, "link") && loadsScript(page, tokens)) || isName(token, tokens, "noscript")
            || (isName(token, tokens, "meta") && refreshes(page, tokens))) {
            closeGap(out);
            continue;
        }
        appendStartTag(page, token, tokens, out);
        if (head && !placed) {
            out += meta;
            placed = true;
        }
        // A template's content is markup too: a shadow root declared in one is live.
        if (!token.inForeign && token.element == HtmlElement::Template) {
            tokens.restartAt(token.end);
            foreignDepth = 0;
        }
    }
    placeHead();
    return out;
}

} // namespace ScriptRemover
