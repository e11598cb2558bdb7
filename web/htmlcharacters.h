#pragma once

// The character classes that HTML's reading rules name, shared by every reader of a page
// so that each counts them alike.

// ASCII white space as HTML counts it: space, tab, line feed, form feed and carriage
// return (not the vertical tab).
constexpr bool isHtmlSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}
