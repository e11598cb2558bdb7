#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <QByteArrayView>

#include "htmltokenizer.h"

// Which attribute of which element holds which kind of address: the one list by which the
// fetcher's linker rewrites a page, PageRequisites finds what a page loads and the link
// scan finds its links. Names are in small letters, as HtmlTokenizer compares them.
namespace AddressAttributes {

// What the value is read as.
enum class Holds : std::uint8_t {
    Address, // one address
    Srcset,  // srcset candidates (SrcSet)
    Style,   // CSS declarations, whose url()s are addresses (StyleSheetReader)
};

// The elements an attribute counts on: any element, or those named (the rest empty).
struct Elements {
    bool any = false;
    std::array<std::string_view, 8> names{};
};

struct Entry {
    std::string_view name; // the attribute
    Holds holds;
    Elements linked;   // where the linker gives its address the stored file (PageLinker)
    Elements loaded;   // where what it names is loaded to show the page (PageRequisites,
                       // which adds conditions of its own for input and link)
    Elements followed; // where it is a link that a reader follows (the link scan)
};

// Every entry, in the order PageRequisites takes a tag's addresses.
const std::vector<Entry>& entries();

// The attribute of <base> that sets the address a page's relative ones resolve against.
constexpr std::string_view kBase = "href";

// The attribute of an anchor (<a>) that is its link, the scan's "followed" entry.
constexpr std::string_view kLink = "href";

// Where an address lies in a value, [begin, begin + length).
struct Span {
    qsizetype begin = 0;
    qsizetype length = 0; // 0 when there is none
};

// The address in the content of <meta http-equiv="refresh"> ("0; url='next.htm'"), read
// as browsers read it: a time, then ";" or ",", then the address, after "url=" or not,
// within quotes when it opens with one. Linear in content.
Span refreshTarget(QByteArrayView content);

// Whether the start tag just read by tokens is one of elements.
template <typename Char>
bool on(const Elements& elements, const HtmlToken& tag, const HtmlTokenizer<Char>& tokens)
{
    if (elements.any)
        return true;
    for (const std::string_view name : elements.names) {
        if (name.empty())
            return false;
        if (tokens.equalsName(tag.innerStart, tag.innerEnd, name))
            return true;
    }
    return false;
}

} // namespace AddressAttributes
