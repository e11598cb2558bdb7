/*
 * Checks the reader that finds module addresses in script text, and the rewriting that puts new
 * addresses in their place. Table rows go through the imports() helper, which cuts each reported
 * extent out of the script, so a wrong position fails just as a missed import does. The other
 * tests look at the cap, the nesting limit, the quoting of new values and the time taken by a long
 * script.
 */
#include <QElapsedTimer>
#include <QtTest>

#include "scriptimports.h"

namespace {

QList<QByteArray> imports(const QByteArray& script, qsizetype cap = 100, bool* complete = nullptr)
{
    const ScriptImports::Result r = ScriptImports::read(script, cap);
    if (complete)
        *complete = r.complete;
    QList<QByteArray> out;
    // The extent leaves out the quotes: import './a.js' yields ./a.js. The "()" prefix is added
    // here and is not part of the extent, so one list can show both the address and the kind of
    // import.
    for (const ScriptImports::Import& s : r.imports)
        out.append((s.dynamic ? "()" : "") + script.mid(s.begin, s.length));
    return out;
}

} // namespace

class TestScriptImports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs slots by name: read() runs once for each row that read_data() adds, so the two
    // must be renamed together.
    void read_data();
    void read();
    void cap();
    void rewritten();
    void longScriptTakesLinearTime();
};

void TestScriptImports::read_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QList<QByteArray>>("expected"); // "()" before a dynamic import's

    QTest::newRow("import forms")
        << QByteArray("import './a.js';\nimport b from \"./b.js\"\nimport * as c from './c.js';\n"
                      "import d, { e as f, g } from '../d.js';import{h}from'/h.js'")
        << QList<QByteArray>{"./a.js", "./b.js", "./c.js", "../d.js", "/h.js"};
    QTest::newRow("export from") << QByteArray("export * from './a.js'; export { x, y as z } from \"./b.js\";\n"
                                               "export * as ns from './c.js'; export { q }; export const r = 'no.js';")
                                 << QList<QByteArray>{"./a.js", "./b.js", "./c.js"};
    // An address counts when the literal is the whole first argument. './a' + b is computed at run
    // time and left out, while the comma after "./o.js" ends that argument, so it is taken.
    QTest::newRow("dynamic literal only")
        << QByteArray("import('./lazy.js').then(m => m.go()); import(name); import('./a' + b); import(\"./o.js\", {})")
        << QList<QByteArray>{"()./lazy.js", "()./o.js"};
    QTest::newRow("comments and strings hide nothing they do not hold")
        << QByteArray("// import './no1.js'\n/* import './no2.js' */ const s = \"import './no3.js'\";\n"
                      "const t = `import './no4.js' ${ \"x\" } still text`; import './yes.js';")
        << QList<QByteArray>{"./yes.js"};
    // The braces of {k: 1} must be counted inside the substitution. If the first } ended it, the
    // rest would be read in the wrong state and './after.js' could be lost.
    QTest::newRow("code in a template is read")
        << QByteArray("const u = `a ${ import('./in.js') } b ${ {k: 1}.k } c`; import './after.js';")
        << QList<QByteArray>{"()./in.js", "./after.js"};
    // A slash after = opens a regular expression, one after a name divides. Read as a division,
    // /['"`]/ would let its quotes open strings that swallow the import behind it.
    QTest::newRow("regular expressions and division")
        << QByteArray("const re = /['\"`]/g; const n = a / b / c; import './x.js'; x = /[/]import '/.test(y);")
        << QList<QByteArray>{"./x.js"};
    QTest::newRow("not an import") << QByteArray("obj.import('./no.js'); import.meta.url; let important = 'x.js';")
                                   << QList<QByteArray>{};
    // An address holding a backslash is left out instead of being decoded. A string cut by a line
    // end stops there, so the next line's import is still found.
    QTest::newRow("escapes and broken strings are left out")
        << QByteArray("import './a\\x2ejs'; import 'broken\nimport './ok.js'")
        << QList<QByteArray>{"./ok.js"};
    QTest::newRow("a hashbang") << QByteArray("#!/usr/bin/env node\nimport './a.js'") << QList<QByteArray>{"./a.js"};
    QTest::newRow("unfinished") << QByteArray("import { a, b") << QList<QByteArray>{};
    QTest::newRow("unfinished comment") << QByteArray("import './a.js'; /* import './b.js'") << QList<QByteArray>{"./a.js"};
}

void TestScriptImports::read()
{
    QFETCH(QByteArray, script);
    QFETCH(QList<QByteArray>, expected);
    QCOMPARE(imports(script), expected);
}

void TestScriptImports::cap()
{
    bool complete = true;
    QCOMPARE(imports("import './a.js'; import './b.js'; import './c.js';", 2, &complete),
             (QList<QByteArray>{"./a.js", "./b.js"}));
    QVERIFY(!complete);
    QByteArray nested;
    // The <= makes kMaxNesting + 1 openings, one more than the limit, and that alone must clear
    // complete: there is no import here to reach the cap of 10.
    for (int i = 0; i <= ScriptImports::kMaxNesting; ++i)
        nested += "`${";
    imports(nested, 10, &complete);
    QVERIFY(!complete);
}

void TestScriptImports::rewritten()
{
    const QByteArray script = "import a from './a.js';\nimport(\"./b.js\");\nexport * from 'keep.js';";
    const ScriptImports::Result r = ScriptImports::read(script, 10);
    QCOMPARE(r.imports.size(), 3);
    // Keys are indexes into r.imports. Index 2 has no entry, so 'keep.js' stays as written.
    // Quotes, backtick and backslash in a value become %22, %27, %60 and %5C, so they cannot end
    // the literal, whichever quote surrounds it.
    const QMap<qsizetype, QByteArray> values{{0, "./a_1.js"}, {1, "http://x.test/b\"'`\\.js"}};
    QCOMPARE(ScriptImports::rewritten(script, r.imports, values),
             QByteArray("import a from './a_1.js';\nimport(\"http://x.test/b%22%27%60%5C.js\");\nexport * from 'keep.js';"));
}

// Many unclosed pieces and many imports: one pass, never a pass per piece.
void TestScriptImports::longScriptTakesLinearTime()
{
    // Each round holds one import besides an unclosed character class and a broken string. A
    // reader that searched to the end of the script for each missing end would take quadratic time
    // here.
    QByteArray script;
    for (int i = 0; i < 100'000; ++i)
        script += "import { a, b } from './m.js'; /[/\n`${ {a: `${ 1 }`} }`; 'broken\n/* c */ x / y;\n";
    QElapsedTimer clock;
    clock.start();
    bool complete = true;
    // The cap lies well above the 100,000 imports, so complete has to stay true.
    const QList<QByteArray> found = imports(script, 1'000'000, &complete);
    QCOMPARE(found.size(), 100'000);
    QVERIFY(complete);
    QVERIFY2(clock.elapsed() < 5'000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestScriptImports)
#include "tst_scriptimports.moc"
