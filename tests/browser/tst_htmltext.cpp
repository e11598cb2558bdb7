/*
 * Runs HtmlText::pageTitle over a table of small HTML strings and compares each result with the
 * expected title.
 */
#include <QtTest>

#include "htmltext.h"

class TestHtmlText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pageTitle_data();
    void pageTitle();
};

void TestHtmlText::pageTitle_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("title");
    // A title decodes its references as a link's caption does.
    QTest::newRow("references as in captions") << QStringLiteral("<title>&Eacute;t&eacute; &amp; &hellip;&nbsp;&#x41;</title>")
                                               << QString::fromUtf8("\u00C9t\u00E9 & \u2026 A");
    // Tags match in any case and with attributes; the line break, tab and doubled spaces all end
    // up as single spaces or trimmed ends.
    QTest::newRow("white space simplified") << QStringLiteral("<TITLE lang=en>\n  Two\t words \n</Title>") << QStringLiteral("Two words");
    QTest::newRow("no title") << QStringLiteral("<p>text</p>") << QString();
    // Without an end tag nothing counts as the title.
    QTest::newRow("title never closed") << QStringLiteral("<title>open") << QString();
}

void TestHtmlText::pageTitle()
{
    QFETCH(QString, html);
    QFETCH(QString, title);
    QCOMPARE(HtmlText::pageTitle(html), title);
}

QTEST_MAIN(TestHtmlText)
#include "tst_htmltext.moc"
