/*
 * Checks HtmlText's decoding of character references row by row, and that escaping a string of
 * markup and decoding it again gives back the same text.
 */
#include <QtTest>

#include "htmltext.h"

class TestHtmlText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodeEntities_data();
    void decodeEntities();
    void escapeRoundTrip();
};

void TestHtmlText::decodeEntities_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("named") << QStringLiteral("a &amp; b &lt;c&gt; &quot;d&quot;&nbsp;e") << QStringLiteral("a & b <c> \"d\" e");
    QTest::newRow("numeric") << QStringLiteral("&#65;&#x42;&#X43;&#8364;") << QStringLiteral("ABC€");
    // 1114112 is 0x110000, one past the last code point, and 0xD800 is a surrogate. Neither stands
    // for a character, so the references stay as typed.
    QTest::newRow("outside unicode") << QStringLiteral("&#1114112;&#xD800;") << QStringLiteral("&#1114112;&#xD800;");
    QTest::newRow("unknown and unterminated") << QStringLiteral("&bogus; & &amp") << QStringLiteral("&bogus; & &amp");
    // U+1F600 does not fit 16 bits, so the decoded QString must hold a surrogate pair.
    QTest::newRow("astral") << QStringLiteral("&#x1F600;") << QString::fromUtf8("\xF0\x9F\x98\x80");
}

void TestHtmlText::decodeEntities()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(HtmlText::decodeEntities(text), decoded);
}

void TestHtmlText::escapeRoundTrip()
{
    const QString text = QStringLiteral("<script>alert(\"x&y\")</script>");
    QCOMPARE(HtmlText::escape(text), QStringLiteral("&lt;script&gt;alert(&quot;x&amp;y&quot;)&lt;/script&gt;"));
    QCOMPARE(HtmlText::decodeEntities(HtmlText::escape(text)), text);
}

QTEST_MAIN(TestHtmlText)
#include "tst_htmltext.moc"
