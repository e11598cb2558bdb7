/*
 * Checks the reader that finds the addresses a style sheet or a style attribute asks for, and the
 * rewriting that replaces them. dump() shows the extent and decoded value of each reference, while
 * values() drops the extents so that a sheet can be compared with its rewritten form. The reading
 * rows serve twice: each is read, rewritten with its own values and read again. Style attributes
 * go through readDeclarations(), where at-rules have no meaning, and a last test covers the cap
 * and a very long sheet.
 */
#include <QtTest>

#include "stylesheetreader.h"

namespace {

// A reference as a short line: its extent as written, "->", its value; "@" in front of an
// import's.
QStringList dump(const QByteArray& css, const StyleSheetReader::Result& result)
{
    QStringList out;
    for (const StyleSheetReader::Reference& r : result.references) {
        // The extent is what rewriting replaces: the whole url(...) for a bare address, the string
        // with its quotes for a quoted one. The value is the address after its escapes are
        // decoded.
        out += QString::fromUtf8((r.import ? QByteArray("@") : QByteArray()) + css.mid(r.begin, r.length) + " -> "
                                 + r.value);
    }
    return out;
}

// Leaves out the extents, since rewriting changes the spelling and so the positions. The import
// mark and the value must survive it.
QList<QByteArray> values(const StyleSheetReader::Result& result)
{
    QList<QByteArray> out;
    for (const StyleSheetReader::Reference& r : result.references)
        out += (r.import ? "@" : "") + r.value;
    return out;
}

} // namespace

class TestStyleSheetReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void references_data();
    void references();
    void rewrite_data();
    void rewrite();
    void cap();
    void declarations_data();
    void declarations();
};

void TestStyleSheetReader::references_data()
{
    QTest::addColumn<QByteArray>("css");
    QTest::addColumn<QStringList>("references");

    QTest::newRow("bare") << QByteArray("a{background:url(a.png)}") << QStringList{"url(a.png) -> a.png"};
    QTest::newRow("bare with white space") << QByteArray("b:url(\n a.png\t)") << QStringList{"url(\n a.png\t) -> a.png"};
    QTest::newRow("quoted, nested quotes") << QByteArray("a:url( \"x'y.png\" );b:url('x\"y')")
                                           << QStringList{"\"x'y.png\" -> x'y.png", "'x\"y' -> x\"y"};
    QTest::newRow("any letter case") << QByteArray("a:URL(a) Url(\"b\") uRl('c')")
                                     << QStringList{"URL(a) -> a", "\"b\" -> b", "'c' -> c"};
    // The blank after \31 ends the escape and belongs to it, so "\31 23" gives 123. An escaped )
    // or blank is part of the address and does not end the url.
    QTest::newRow("escapes in a bare url") << QByteArray("url(a\\)b\\ c\\31 23)") << QStringList{"url(a\\)b\\ c\\31 23) -> a)b c123"};
    // The escape takes 000041, which is A, and the seventh digit stays as a plain 0.
    QTest::newRow("six hex digits at most") << QByteArray("url(\\0000410)") << QStringList{"url(\\0000410) -> A0"};
    // CR LF behind an escape counts as one white space and is dropped whole. Were just the CR
    // taken, the LF would remain between A and b.
    QTest::newRow("escape then CR LF") << QByteArray("url(\\41\r\nb)") << QStringList{"url(\\41\r\nb) -> Ab"};
    QTest::newRow("escapes in UTF-8") << QByteArray("url(\"caf\\e9.png\")") << QStringList{"\"caf\\e9.png\" -> café.png"};
    // The length is given because the text holds a NUL byte, which would otherwise end it early.
    // mid(4, 20) below is the quoted string with both quotes; the three escapes and the NUL each
    // turn into U+FFFD, four in all.
    const QByteArray nul("url(\"\\0 \\d800 \\110000 \0\")", 25);
    QTest::newRow("zero, surrogate, too large, NUL")
        << nul << QStringList{QString::fromUtf8(nul.mid(4, 20)) + " -> " + QString(4, QChar(0xFFFD))};
    QTest::newRow("escaped line end continues a string") << QByteArray("url('a\\\r\nb')") << QStringList{"'a\\\r\nb' -> ab"};
    // \72 is r and \55 is U. In the second the blank ends the escape, so the name is still URL.
    QTest::newRow("escapes in the name") << QByteArray("u\\72l(a) \\55 RL(b)") << QStringList{"u\\72l(a) -> a", "\\55 RL(b) -> b"};
    QTest::newRow("comments") << QByteArray("/* url(a) */b{}/**/c{d:url(e)}/* url(f)") << QStringList{"url(e) -> e"};
    QTest::newRow("strings are not references") << QByteArray("a:before{content:\"url(b)\"} c{content:'x'}") << QStringList{};
    // The string ends at the line end, not at the next quote, so url(b) on the following line is a
    // reference again.
    QTest::newRow("a line end makes a bad string") << QByteArray("a{content:\"x\nurl(b)\"}") << QStringList{"url(b) -> b"};
    // A blank inside a bare url may be followed by nothing but its closing ). Anything else spoils
    // the url, and it is skipped up to that ) without being reported.
    QTest::newRow("bad url") << QByteArray("url( a b ) url(c)") << QStringList{"url(c) -> c"};
    QTest::newRow("bad url with a quote or (") << QByteArray("url(a\"b) url(a(b) url(c)") << QStringList{"url(c) -> c"};
    // An escaped ) does not end a spoiled url, so the skipping runs on to the ) of url(c) and
    // takes that one with it.
    QTest::newRow("bad url runs past an escaped )") << QByteArray("url(a b\\) url(c) url(d)") << QStringList{"url(d) -> d"};
    QTest::newRow("empty") << QByteArray("url() url( ) url(\"\") url('')") << QStringList{};
    // The name must be url alone with the ( right behind it. After a digit, as in .5url(g), the
    // letters are the unit of a number.
    QTest::newRow("not url") << QByteArray("myurl(a) -url(b) 1url(c) #url(d) @url(e) url (f) .5url(g)") << QStringList{};
    // The markup comment opener has to be read as one piece. Otherwise its dashes would join the
    // name to --url and hide the first reference.
    QTest::newRow("after markup comment words") << QByteArray("<!--url(a)-->url(b)") << QStringList{"url(a) -> a", "url(b) -> b"};
    // A comment may stand between the word and its string, and the word may hold an escape: \70 is
    // p. A url() after @import is marked as an import too.
    QTest::newRow("imports") << QByteArray("@import \"a.css\";@import url(b.css);@import url( 'c.css' ) screen;"
                                           "@IMPORT/**/'d.css';@im\\70ort \"e.css\"")
                             << QStringList{"@\"a.css\" -> a.css", "@url(b.css) -> b.css", "@'c.css' -> c.css",
                                            "@'d.css' -> d.css", "@\"e.css\" -> e.css"};
    // The semicolon ends the import, so the string "c" further on is not taken for its address.
    // @imports is a different word.
    QTest::newRow("import without an address") << QByteArray("@import; a{b:\"c\"} @imports \"d\"") << QStringList{};
    QTest::newRow("namespace names load nothing") << QByteArray("@namespace svg url(http://www.w3.org/2000/svg);a{b:url(c)}")
                                                  << QStringList{"url(c) -> c"};
    QTest::newRow("font face") << QByteArray("@font-face{src:url(f.woff2) format(\"woff2\"),url('f.woff')}")
                               << QStringList{"url(f.woff2) -> f.woff2", "'f.woff' -> f.woff"};
    QTest::newRow("style attribute") << QByteArray("background: url(a.png) no-repeat; color: red")
                                     << QStringList{"url(a.png) -> a.png"};
    QTest::newRow("data values kept") << QByteArray("url(data:image/png;base64,iVB=) url(\"data:image/svg+xml,<svg xmlns='x'/>\")")
                                      << QStringList{"url(data:image/png;base64,iVB=) -> data:image/png;base64,iVB=",
                                                     "\"data:image/svg+xml,<svg xmlns='x'/>\" -> data:image/svg+xml,<svg xmlns='x'/>"};
    // The end of the text closes whatever is open: the reference is reported, and its extent stops
    // at the last byte.
    QTest::newRow("cut at the end") << QByteArray("a{b:url(x") << QStringList{"url(x -> x"};
    QTest::newRow("string cut at the end") << QByteArray("@import 'x") << QStringList{"@'x -> x"};
}

void TestStyleSheetReader::declarations_data()
{
    QTest::addColumn<QByteArray>("css");
    QTest::addColumn<QStringList>("references");
    QTest::newRow("url()s as in a sheet") << QByteArray("background: url(a.png); cursor: URL( 'b.cur' ), auto")
                                          << QStringList{"url(a.png) -> a.png", "'b.cur' -> b.cur"};
    // The string after @import is plain text here, and url(b.css) is reported as an ordinary
    // reference, without the import mark.
    QTest::newRow("no @import") << QByteArray("@import \"a.css\"; @import url(b.css)") << QStringList{"url(b.css) -> b.css"};
    // Both are reported, unlike in a sheet, where the url() of a @namespace is passed over.
    QTest::newRow("no @namespace") << QByteArray("@namespace url(n); b: url(c)") << QStringList{"url(n) -> n", "url(c) -> c"};
    QTest::newRow("strings are no references") << QByteArray("content: \"url(x)\"; quotes: 'y'") << QStringList{};
    QTest::newRow("escapes and comments") << QByteArray("/* url(a) */ b: u\\72l(c) 1url(d)") << QStringList{"u\\72l(c) -> c"};
}

// A style attribute's value: its url()s, never an at-rule's address.
void TestStyleSheetReader::declarations()
{
    QFETCH(QByteArray, css);
    QFETCH(QStringList, references);
    const StyleSheetReader::Result result = StyleSheetReader::readDeclarations(css, 100);
    QCOMPARE(dump(css, result), references);
    QVERIFY(result.complete);
}

// Each reference, and the same again after every reference is written anew with its own
// value: the rewriting keeps what the text asks for.
void TestStyleSheetReader::references()
{
    QFETCH(QByteArray, css);
    QFETCH(QStringList, references);

    const StyleSheetReader::Result result = StyleSheetReader::read(css, 100);
    QCOMPARE(dump(css, result), references);
    QVERIFY(result.complete);
    // A complete reading ends at the last byte, also for rows with an open comment, string or url.
    QCOMPARE(result.end, css.size());

    // Keyed by the index in result.references. The values are the decoded ones, so rewritten() has
    // to quote and escape them afresh: a value such as a)b must not end its url() early.
    QMap<qsizetype, QByteArray> same;
    for (qsizetype k = 0; k < result.references.size(); ++k)
        same.insert(k, result.references.at(k).value);
    const QByteArray again = StyleSheetReader::rewritten(css, result.references, same);
    QCOMPARE(values(StyleSheetReader::read(again, 100)), values(result));
}

void TestStyleSheetReader::rewrite_data()
{
    QTest::addColumn<QByteArray>("css");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("rewritten");

    // A bare reference is replaced from its name to its ), so the capitals and the inner blanks
    // go. In the next row just the string changes, and the blanks around it stay.
    QTest::newRow("bare") << QByteArray("a{b:URL( x )}c") << 0 << QByteArray("f/x.png") << QByteArray("a{b:url(\"f/x.png\")}c");
    QTest::newRow("string in url()") << QByteArray("a{b:url( 'x' ) }") << 0 << QByteArray("y") << QByteArray("a{b:url( \"y\" ) }");
    QTest::newRow("import, the second") << QByteArray("@import 'a';@import url(b) print;") << 1 << QByteArray("c")
                                        << QByteArray("@import 'a';@import url(\"c\") print;");
    // Line ends and form feeds are written as hex escapes with a blank behind them. Without that
    // blank, the line feed's \a and the following c would be read as the single escape \ac.
    QTest::newRow("escaped") << QByteArray("url(a)") << 0 << QByteArray("q\"b\\s\nc\r\f1")
                             << QByteArray("url(\"q\\\"b\\\\s\\a c\\d \\c 1\")");
    QTest::newRow("no such reference") << QByteArray("url(a)") << 1 << QByteArray("b") << QByteArray("url(a)");
}

void TestStyleSheetReader::rewrite()
{
    QFETCH(QByteArray, css);
    QFETCH(int, index);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, rewritten);

    const StyleSheetReader::Result result = StyleSheetReader::read(css, 100);
    const QByteArray out = StyleSheetReader::rewritten(css, result.references, {{index, value}});
    QCOMPARE(out, rewritten);
    // The row whose index lies past the last reference has nothing to read back, and at() needs a
    // valid index.
    if (index < result.references.size())
        QCOMPARE(StyleSheetReader::read(out, 100).references.at(index).value, value);
}

// A million references: the cap stops the reading at the first one past it, and without
// the cap all are read in one pass (a pass that was not linear would run past the test's
// time-out).
void TestStyleSheetReader::cap()
{
    const QByteArray one("url(a) ");
    const QByteArray css = one.repeated(1000000);

    const StyleSheetReader::Result capped = StyleSheetReader::read(css, 1000);
    QCOMPARE(capped.references.size(), 1000);
    QVERIFY(!capped.complete);
    // Each reference takes 7 bytes with its blank, so reading stops at byte 7000, where the first
    // one past the cap begins.
    QCOMPARE(capped.end, 1000 * one.size());

    // A cap equal to the number of references is not exceeded, so the result still counts as
    // complete.
    const StyleSheetReader::Result all = StyleSheetReader::read(css, 1000000);
    QCOMPARE(all.references.size(), 1000000);
    QVERIFY(all.complete);
    // The last one must begin at 6,999,993, which shows that positions do not drift over a long
    // sheet.
    QCOMPARE(all.references.last().begin, css.size() - one.size());
}

QTEST_GUILESS_MAIN(TestStyleSheetReader)
#include "tst_stylesheetreader.moc"
