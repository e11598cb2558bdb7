// ViewStyle on any sheet and page, for a screen width from the first byte. The hidden
// ranges lie inside the page, in order, neither overlapping nor touching, and without()
// takes out exactly their characters; the page's sheets are at most kMaxSheets; the sheet
// for Qt, read again, gives itself back (it is already cut down); the media of the sheet's
// first line is evaluated. A hang shows as a time-out. Input: width byte, CSS line, page.

#include <cstddef>
#include <cstdint>

#include <QString>

#include "fuzzinput.h"
#include "viewstyle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const int width = 200 + input.byte() * 8;
    const QByteArray css = input.line();
    const QString html = QString::fromUtf8(input.rest());

    (void)ViewStyle::mediaMatches(css, width);
    ViewStyle::Rules rules(width);
    rules.add(css);
    for (const ViewStyle::Sheet& sheet : ViewStyle::pageSheets(html))
        rules.add(sheet.text);
    FUZZ_CHECK(rules.count() <= ViewStyle::kMaxRules);
    FUZZ_CHECK(ViewStyle::pageSheets(html).size() <= ViewStyle::kMaxSheets);

    const auto ranges = rules.hiddenRanges(html);
    qsizetype from = 0;
    qsizetype taken = 0;
    for (qsizetype k = 0; k < ranges.size(); ++k) {
        const auto& [begin, end] = ranges.at(k);
        FUZZ_CHECK(begin >= from && (k == 0 || begin > from) && end > begin && end <= html.size());
        taken += end - begin;
        from = end;
    }
    FUZZ_CHECK(ViewStyle::without(html, ranges).size() == html.size() - taken);

    const QString sheet = rules.qtStyleSheet();
    ViewStyle::Rules again(width);
    again.add(sheet.toUtf8());
    if (!rules.full())
        FUZZ_CHECK(again.qtStyleSheet() == sheet);
    return 0;
}
