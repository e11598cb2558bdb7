#pragma once

#include <QString>

// How much of a page the view lays out. Qt's rich-text layout costs far more than the
// page's bytes (about 45 bytes of memory and a few microseconds per character of one long
// paragraph) and grows much faster than the page with deep nesting (nested tables are laid
// out again for every level), so the view gets the page's first part only; the page's
// bytes and text stay whole for saving, the source and the scan.
namespace ViewLimit {

// Characters of HTML handed to the view.
// 4 Mi keeps every ordinary large page whole (a 2.6 MB documentation index, say) while a
// hostile one stays near 200 MiB of layout.
constexpr qsizetype kMaxCharacters = 4 * 1024 * 1024;
// Elements open at once (tags that Qt closes by itself, and empty ones, are not counted).
constexpr int kMaxNesting = 200;
// Tables open at once inside one another.
constexpr int kMaxTableNesting = 6;

// Where the view's part of html ends: html.size() when the whole page is within the
// limits, else the position of the tag that passes one of them (or of the last tag,
// comment or doctype before the character limit). Tags are read by HtmlTokenizer. One
// pass, which stops at the first token past the limit.
qsizetype shownLength(const QString& html, qsizetype maxCharacters = kMaxCharacters, int maxNesting = kMaxNesting,
                      int maxTableNesting = kMaxTableNesting);

// html when it is within the limits; else its first part followed by a note that says
// the rest of the page is not shown.
QString shownPart(const QString& html, qsizetype maxCharacters = kMaxCharacters);

} // namespace ViewLimit
