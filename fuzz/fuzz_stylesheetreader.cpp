// StyleSheetReader on any CSS text, with a cap from the first byte. At most cap
// references, reading stopped only at the cap; extents non-empty, inside the text, in order
// and not overlapping, each a string token or a url(...) token; no empty value. Rewritten
// with the same values, the text reads back to the same references (values, kinds,
// count, a url(...) token now a string); rewritten with new values, it reads back to those
// values where they were written and keeps every byte outside the extents. Read as a style
// attribute's declarations, the same text gives extents of the same kind, no @import, and
// every reference read gave that was no @import. A hang shows as a time-out. Input: cap
// byte, CSS text.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QMap>

#include "fuzzinput.h"
#include "stylesheetreader.h"

namespace {

void checkSameReading(const StyleSheetReader::Result& a, const StyleSheetReader::Result& b)
{
    FUZZ_CHECK(a.complete == b.complete);
    FUZZ_CHECK(a.references.size() == b.references.size());
    for (qsizetype k = 0; k < a.references.size(); ++k) {
        FUZZ_CHECK(a.references.at(k).value == b.references.at(k).value);
        FUZZ_CHECK(a.references.at(k).import == b.references.at(k).import);
        FUZZ_CHECK(b.references.at(k).quoted);
    }
}

// At most cap references, reading stopped only at the cap; extents non-empty, inside the
// text, in order and not overlapping, each a string token or a url(...) token; no empty value.
void checkExtents(const StyleSheetReader::Result& result, const QByteArray& css, qsizetype cap)
{
    FUZZ_CHECK(result.references.size() <= cap);
    FUZZ_CHECK(result.complete || result.references.size() == cap);
    FUZZ_CHECK(result.complete ? result.end == css.size() : result.end <= css.size());
    qsizetype from = 0;
    for (const StyleSheetReader::Reference& r : result.references) {
        FUZZ_CHECK(r.begin >= from && r.length > 0 && r.begin + r.length <= css.size());
        FUZZ_CHECK(!r.value.isEmpty());
        const char first = css.at(r.begin);
        if (r.quoted)
            FUZZ_CHECK(first == '"' || first == '\'');
        else
            FUZZ_CHECK(first == 'u' || first == 'U' || first == '\\');
        from = r.begin + r.length;
    }
    FUZZ_CHECK(from <= result.end);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const unsigned char capByte = input.byte();
    const qsizetype cap = capByte == 255 ? 1000000 : capByte % 32;
    const QByteArray css = input.rest();

    const StyleSheetReader::Result result = StyleSheetReader::read(css, cap);
    checkExtents(result, css, cap);

    // The tokens are the same either way: only what an at-rule makes of them differs.
    const StyleSheetReader::Result declarations = StyleSheetReader::readDeclarations(css, cap);
    checkExtents(declarations, css, cap);
    for (const StyleSheetReader::Reference& r : declarations.references)
        FUZZ_CHECK(!r.import);
    if (result.complete && declarations.complete) {
        qsizetype k = 0;
        for (const StyleSheetReader::Reference& r : result.references) {
            if (r.import)
                continue;
            while (k < declarations.references.size() && declarations.references.at(k).begin < r.begin)
                ++k;
            FUZZ_CHECK(k < declarations.references.size());
            const StyleSheetReader::Reference& d = declarations.references.at(k);
            FUZZ_CHECK(d.begin == r.begin && d.length == r.length && d.value == r.value && d.quoted == r.quoted);
        }
    }

    QMap<qsizetype, QByteArray> same;
    QMap<qsizetype, QByteArray> fresh;
    for (qsizetype k = 0; k < result.references.size(); ++k) {
        same.insert(k, result.references.at(k).value);
        fresh.insert(k, "n" + QByteArray::number(k) + (k % 2 ? "\"\\\n)" : " \r'"));
    }
    checkSameReading(result, StyleSheetReader::read(StyleSheetReader::rewritten(css, result.references, same), cap));

    // A url(...) token comes back as url("new"), whose string is then the extent.
    const QByteArray out = StyleSheetReader::rewritten(css, result.references, fresh);
    const StyleSheetReader::Result again = StyleSheetReader::read(out, cap);
    FUZZ_CHECK(again.complete == result.complete);
    FUZZ_CHECK(again.references.size() == result.references.size());
    QByteArray expected;
    qsizetype kept = 0;
    for (qsizetype k = 0; k < again.references.size(); ++k) {
        const StyleSheetReader::Reference& before = result.references.at(k);
        const StyleSheetReader::Reference& after = again.references.at(k);
        FUZZ_CHECK(after.value == fresh.value(k) && after.import == before.import && after.quoted);
        expected += css.mid(kept, before.begin - kept);
        const QByteArray string = StyleSheetReader::quoted(fresh.value(k));
        FUZZ_CHECK(after.begin == expected.size() + (before.quoted ? 0 : 4) && after.length == string.size());
        expected += before.quoted ? string : "url(" + string + ")";
        kept = before.begin + before.length;
    }
    expected += css.mid(kept);
    FUZZ_CHECK(out == expected);
    return 0;
}
