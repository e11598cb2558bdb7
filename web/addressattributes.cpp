#include "addressattributes.h"

#include "htmlcharacters.h"

namespace AddressAttributes {

const std::vector<Entry>& entries()
{
    static const Elements any{true, {}};
    static const Elements none{};
    static const Elements pictures{false, {"img", "source"}};
    static const std::vector<Entry> table = {
        // An SVG image names its picture by href, or by xlink:href in older drawings.
        {"href", Holds::Address, any, {false, {"link", "image"}}, {false, {"a"}}},
        {"src", Holds::Address, any, {false, {"img", "input", "embed", "video", "audio", "source", "track"}}, none},
        {"data-src", Holds::Address, any, pictures, none}, // a lazy picture, put in place by a script
        // What lazy-loading scripts other than the common data-src read.
        {"data-lazy-src", Holds::Address, pictures, pictures, none},
        {"data-original", Holds::Address, pictures, pictures, none},
        {"srcset", Holds::Srcset, any, pictures, none},
        {"data-srcset", Holds::Srcset, any, pictures, none},
        {"poster", Holds::Address, any, {false, {"video"}}, none},
        // The old way of giving a page or a table a picture behind it.
        {"background", Holds::Address, any, {false, {"body", "table", "tr", "td", "th"}}, none},
        {"style", Holds::Style, any, any, none},
        {"cite", Holds::Address, any, none, none},
        {"formaction", Holds::Address, any, none, none},
        {"xlink:href", Holds::Address, any, {false, {"image"}}, none},
        {"action", Holds::Address, {false, {"form"}}, none, none},
        // What an object shows: most often a picture, an SVG diagram.
        {"data", Holds::Address, {false, {"object"}}, {false, {"object"}}, none},
    };
    return table;
}

} // namespace AddressAttributes

AddressAttributes::Span AddressAttributes::refreshTarget(QByteArrayView content)
{
    const qsizetype n = content.size();
    qsizetype p = 0;
    const auto skipSpace = [&] {
        while (p < n && isHtmlSpace(uchar(content[p])))
            ++p;
    };
    skipSpace();
    const qsizetype time = p;
    while (p < n && ((content[p] >= '0' && content[p] <= '9') || content[p] == '.'))
        ++p;
    if (p == time)
        return {};
    skipSpace();
    if (p < n && (content[p] == ';' || content[p] == ','))
        ++p;
    skipSpace();
    if (p == n)
        return {};
    const qsizetype start = p;
    if (n - p >= 3 && (content[p] | 0x20) == 'u' && (content[p + 1] | 0x20) == 'r' && (content[p + 2] | 0x20) == 'l') {
        p += 3;
        skipSpace();
        if (p < n && content[p] == '=') {
            ++p;
            skipSpace();
        } else {
            p = start; // "url" was the address's beginning
        }
    }
    qsizetype end = n;
    if (p < n && (content[p] == '"' || content[p] == '\'')) {
        const char quote = content[p++];
        const qsizetype close = content.sliced(p).indexOf(quote);
        if (close >= 0)
            end = p + close;
    }
    while (end > p && isHtmlSpace(uchar(content[end - 1])))
        --end;
    return {p, end - p};
}
