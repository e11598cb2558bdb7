#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>

// The modules a JavaScript file imports where that can be seen without running it: the
// string of `import "x"`, `import ... from "x"`, `export ... from "x"` and
// `import("x")`, so that a stored module can be pointed at the stored files. One linear
// pass over the bytes that steps over comments, strings, template literals and regular
// expressions as a browser's reader would in all but odd cases (a "/" after "}" is read
// as the start of a regular expression). Nothing is decoded: a module name written with an
// escape, a line break or in a template literal is not given.
namespace ScriptImports {

// Where the name of a module imported lies in the script, between its quotes.
struct Import {
    qsizetype begin = 0;  // just after the opening quote
    qsizetype length = 0; // up to the closing quote
    bool dynamic = false; // import("x"), which runs only if the script reaches it
};

struct Result {
    QList<Import> imports; // in order, never overlapping
    bool complete = true;        // false when reading stopped at the cap or a nesting bound
};

// Template literals inside template literals' ${} this deep are read; deeper, reading stops.
constexpr int kMaxNesting = 64;

// The imports of script, at most cap of them.
Result read(QByteArrayView script, qsizetype cap);

// script with the imports whose index values holds replaced by those values, each
// byte that could end or break the string (a quote, a backslash, a control) percent-
// encoded; every other byte as it was.
QByteArray rewritten(QByteArrayView script, const QList<Import>& imports, const QMap<qsizetype, QByteArray>& values);

} // namespace ScriptImports
