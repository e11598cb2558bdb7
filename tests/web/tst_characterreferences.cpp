/*
 * Checks that HTML character references decode to the right characters and that markup characters
 * are escaped to references. decode_data() fills a table which Qt Test hands to decode() row by
 * row, a text beside the whole result expected. escapeRoundTrip() ties the two directions
 * together: decode() has to give back what escape() was given.
 */
#include <QtTest>

#include "characterreferences.h"

class TestCharacterReferences : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
    void escapeRoundTrip();
};

void TestCharacterReferences::decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("named") << QStringLiteral("a &amp; b &lt;c&gt; &quot;d&quot;&apos;") << QStringLiteral("a & b <c> \"d\"'");
    QTest::newRow("capital names") << QStringLiteral("&AMP;&LT;&GT;&QUOT;") << QStringLiteral("&<>\"");
    QTest::newRow("no-break space is a space") << QStringLiteral("&nbsp;x&nbsp;") << QStringLiteral(" x ");
    QTest::newRow("Latin-1 both cases") << QStringLiteral("&Eacute;&eacute;&copy;&yuml;&iexcl;")
                                        << QString::fromUtf8("\u00C9\u00E9\u00A9\u00FF\u00A1");
    QTest::newRow("typographic and arrows") << QStringLiteral("&hellip;&mdash;&euro;&rarr;&minus;&OElig;")
                                            << QString::fromUtf8("\u2026\u2014\u20AC\u2192\u2212\u0152");
    QTest::newRow("numeric") << QStringLiteral("&#65;&#x42;&#X43;&#8364;&#0065;") << QStringLiteral("ABC\u20ACA");
    QTest::newRow("astral") << QStringLiteral("&#x1F600;") << QString::fromUtf8("\xF0\x9F\x98\x80");
    // Zero and the surrogate D800 are no characters, 1114112 is hex 110000 and so one past the
    // last code point 10FFFF, and the twenty nines overflow 64 bits. Each gives one U+FFFD; an
    // overflow must not wrap round to some valid character.
    QTest::newRow("no character gives U+FFFD") << QStringLiteral("&#0;&#1114112;&#xD800;&#99999999999999999999;")
                                               << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
    // &amp decodes here even without its semicolon, while the unknown name and the references
    // without digits or a name stay as written.
    QTest::newRow("unknown, unterminated, empty") << QStringLiteral("&bogus; & &amp &#; &#x; &;")
                                                  << QStringLiteral("&bogus; & & &#; &#x; &;");
    QTest::newRow("names are case-sensitive") << QStringLiteral("&Amp;&EURO;") << QStringLiteral("&Amp;&EURO;");
    QTest::newRow("name longer than 8 stays") << QStringLiteral("&abcdefghi;&thinsp;") << QStringLiteral("&abcdefghi;\u2009");
    // The & that comes out of &amp; is not read again with the text after it: &amp;#65; ends as
    // &#65; and not as A.
    QTest::newRow("decoded once") << QStringLiteral("&amp;amp;&amp;#65;") << QStringLiteral("&amp;&#65;");
}

void TestCharacterReferences::decode()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(CharacterReferences::decode(text), decoded);
}

void TestCharacterReferences::escapeRoundTrip()
{
    const QString text = QStringLiteral("<script>alert(\"x&y\")</script>");
    // The & has to be escaped before the other characters or in the same pass; done after them, it
    // would turn &lt; into &amp;lt;.
    QCOMPARE(CharacterReferences::escape(text), QStringLiteral("&lt;script&gt;alert(&quot;x&amp;y&quot;)&lt;/script&gt;"));
    QCOMPARE(CharacterReferences::decode(CharacterReferences::escape(text)), text);
}

QTEST_MAIN(TestCharacterReferences)
#include "tst_characterreferences.moc"
