#include "addressattributes.h"

namespace AddressAttributes {

const std::vector<Entry>& entries()
{
    static const Elements any{true, {}};
    static const Elements none{};
    static const Elements pictures{false, {"img", "source"}};
    static const std::vector<Entry> table = {
        {"href", Holds::Address, any, {false, {"link"}}, {false, {"a"}}},
        {"src", Holds::Address, any, {false, {"img", "input"}}, none},
        {"data-src", Holds::Address, any, pictures, none}, // a lazy picture, put in place by a script
        {"srcset", Holds::Srcset, any, pictures, none},
        {"data-srcset", Holds::Srcset, any, pictures, none},
        {"poster", Holds::Address, any, {false, {"video"}}, none},
        // The old way of giving a page or a table a picture behind it.
        {"background", Holds::Address, any, {false, {"body", "table", "tr", "td", "th"}}, none},
        {"style", Holds::Style, any, any, none},
        {"cite", Holds::Address, any, none, none},
        {"formaction", Holds::Address, any, none, none},
        {"xlink:href", Holds::Address, any, none, none},
        {"action", Holds::Address, {false, {"form"}}, none, none},
        {"data", Holds::Address, {false, {"object"}}, none, none},
    };
    return table;
}

} // namespace AddressAttributes
