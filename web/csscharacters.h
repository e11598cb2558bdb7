#pragma once

// The character classes and the comment rule of CSS's reading, shared by every reader of a
// style sheet so that each counts them alike. A character is given as its value: a byte
// read as unsigned, a UTF-16 unit, or -1 past the text (which is of no class).
#include <QByteArrayView>

// A line end as CSS counts it: line feed, carriage return or form feed.
constexpr bool isCssNewline(int c)
{
    return c == '\n' || c == '\r' || c == '\f';
}

// CSS white space: space, tab and the line ends.
constexpr bool isCssWhite(int c)
{
    return c == ' ' || c == '\t' || isCssNewline(c);
}

constexpr bool isCssDigit(int c)
{
    return c >= '0' && c <= '9';
}

// The value of a hex digit; -1 for any other character.
constexpr int cssHexValue(int c)
{
    if (isCssDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A character a name may hold as it is: an ASCII letter or digit, "-", "_", or any
// character past ASCII.
constexpr bool isCssNameChar(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isCssDigit(c) || c == '-' || c == '_' || c >= 0x80;
}

// The character a hex escape's value stands for: U+FFFD for NUL, a surrogate or a value
// past Unicode.
constexpr char32_t cssEscapedCharacter(char32_t value)
{
    return value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF ? 0xFFFD : value;
}

// Past the comment whose "/*" is at i; an unterminated one runs to the end.
inline qsizetype cssCommentEnd(QByteArrayView css, qsizetype i)
{
    const qsizetype close = css.indexOf("*/", i + 2);
    return close < 0 ? css.size() : close + 2;
}
