#pragma once

#include <cstddef>

// The table of HTML's named character references (web/namedreferences.cpp), for
// CharacterReferences alone.
namespace NamedReferences {

struct Entry {
    const char* name; // without the "&"; with its ";" where the name needs one
    char32_t first;   // the character it stands for
    char32_t second;  // a second character for the few names of two, else 0
};

// Sorted by the bytes of name.
extern const Entry kEntries[];
extern const std::size_t kCount;

// The longest name, ";" included.
constexpr int kLongestName = 32;
// The longest name that may go without its ";".
constexpr int kLongestLegacyName = 6;

} // namespace NamedReferences
