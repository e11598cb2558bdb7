// ScriptImports on any script, with a cap from the first byte: at most cap imports,
// reading stopped early only at the cap or the nesting bound; each inside the script,
// in order, not overlapping, between two like quotes, without a line break or a
// backslash. With every import replaced, the script reads back to the new values in
// the same number. A hang shows as a time-out. Input: cap byte, script.

#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QMap>

#include "fuzzinput.h"
#include "scriptimports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const unsigned char capByte = input.byte();
    const qsizetype cap = capByte == 255 ? 1000000 : capByte % 32;
    const QByteArray script = input.rest();

    const ScriptImports::Result r = ScriptImports::read(script, cap);
    FUZZ_CHECK(r.imports.size() <= cap);
    qsizetype from = 0;
    QMap<qsizetype, QByteArray> values;
    for (qsizetype k = 0; k < r.imports.size(); ++k) {
        const ScriptImports::Import& s = r.imports.at(k);
        FUZZ_CHECK(s.begin >= from + 1 && s.length >= 0 && s.begin + s.length < script.size());
        const char quote = script[s.begin - 1];
        FUZZ_CHECK((quote == '"' || quote == '\'') && script[s.begin + s.length] == quote);
        for (const char c : script.mid(s.begin, s.length))
            FUZZ_CHECK(c != '\n' && c != '\r' && c != '\\' && c != quote);
        from = s.begin + s.length + 1;
        values.insert(k, "./m" + QByteArray::number(k) + ".js");
    }
    const QByteArray rewritten = ScriptImports::rewritten(script, r.imports, values);
    const ScriptImports::Result again = ScriptImports::read(rewritten, cap);
    FUZZ_CHECK(again.imports.size() == r.imports.size());
    for (qsizetype k = 0; k < again.imports.size(); ++k) {
        const ScriptImports::Import& s = again.imports.at(k);
        FUZZ_CHECK(rewritten.mid(s.begin, s.length) == values.value(k));
    }
    return 0;
}
