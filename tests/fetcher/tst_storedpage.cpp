/*
 * Tests two parts of StoredPage: cutting the line with the original address off a stored page, and
 * writing the index link to the page's file. The split rows build their input with
 * originalPageLine, so writer and splitter must agree on every byte. The index rows put characters
 * into the folder name that mean something else in a URL or in HTML.
 */
#include <QDate>
#include <QUrl>
#include <QtTest>

#include "storedpage.h"

// The Original Page line of a stored page and the index entry that names its file.
class TestStoredPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void originalPageLineSplitsOff_data();
    void originalPageLineSplitsOff();
    void indexAddressWorksForAnyFolder_data();
    void indexAddressWorksForAnyFolder();
};

void TestStoredPage::originalPageLineSplitsOff_data()
{
    // The "&" and the letter outside ASCII make the line depend on how the address is escaped and
    // encoded.
    const QString address = QStringLiteral("http://a/x?q=1&r=\u00e9");
    const QByteArray top = StoredPage::originalPageLine(address, StoredPage::kOriginalAtTop);
    const QByteArray bottom = StoredPage::originalPageLine(address, StoredPage::kOriginalAtBottom);
    const QByteArray page = "<p>page</p>";
    QTest::addColumn<QString>("address");
    // The rows give the position as a number: 0 looks for the line at the top, 1 at the bottom,
    // and 2 looks for none.
    QTest::addColumn<qint64>("position");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("tail");
    QTest::newRow("top") << address << qint64(0) << top + page << top << page << QByteArray();
    QTest::newRow("bottom") << address << qint64(1) << page + bottom << QByteArray() << page << bottom;
    QTest::newRow("none") << address << qint64(2) << page << QByteArray() << page << QByteArray();
    // Only where the position puts it, and only exactly as written, is it the line.
    QTest::newRow("top line, bottom position") << address << qint64(1) << top + page << QByteArray() << top + page << QByteArray();
    QTest::newRow("another address") << QStringLiteral("http://b/") << qint64(0) << top + page << QByteArray() << top + page
                                     << QByteArray();
    // Without its last two bytes the line is no exact match, so it stays in the body.
    QTest::newRow("line without its line break") << address << qint64(1) << page + bottom.chopped(2) << QByteArray()
                                                 << page + bottom.chopped(2) << QByteArray();
    QTest::newRow("nothing but the line") << address << qint64(0) << top << top << QByteArray() << QByteArray();
}

void TestStoredPage::originalPageLineSplitsOff()
{
    QFETCH(QString, address);
    QFETCH(qint64, position);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, tail);
    // In every row head, body and tail joined in this order give the stored bytes again, so a line
    // that is not recognised is never lost.
    const StoredPage::Parts parts = StoredPage::split(stored, address, position);
    QCOMPARE(parts.head.toByteArray(), head);
    QCOMPARE(parts.body.toByteArray(), body);
    QCOMPARE(parts.tail.toByteArray(), tail);
}

void TestStoredPage::indexAddressWorksForAnyFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("plain") << "/tmp/dl" << "file:///tmp/dl/quorvel0.htm";
    // Left as it is, "#" would start a fragment and "?" a query, and the path would end there.
    QTest::newRow("#") << "/tmp/a#b" << "file:///tmp/a%23b/quorvel0.htm";
    QTest::newRow("?") << "/tmp/what?now" << "file:///tmp/what%3Fnow/quorvel0.htm";
    // The folder's name really holds "%25". Its percent sign becomes "%25" in turn, giving
    // "100%2525"; unencoded, the link would lead to a folder named "100%".
    QTest::newRow("%") << "/tmp/100%25" << "file:///tmp/100%2525/quorvel0.htm";
    QTest::newRow("spaces") << "/tmp/my pages" << "file:///tmp/my%20pages/quorvel0.htm";
    // Quote, "<" and ">" are percent-encoded. "&" may stand in a URL path, so only the entry
    // escapes it as &amp; for HTML, while indexAddress has to leave it plain to lead back to the
    // file.
    QTest::newRow("quote, < and &") << "/tmp/\"<a>&b" << "file:///tmp/%22%3Ca%3E&amp;b/quorvel0.htm";
    // The letter is encoded as its two UTF-8 bytes, C3 and A9.
    QTest::newRow("letters outside ASCII") << QStringLiteral("/tmp/caf\u00e9") << "file:///tmp/caf%C3%A9/quorvel0.htm";
}

void TestStoredPage::indexAddressWorksForAnyFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, encoded);
    const QString path = folder + QStringLiteral("/quorvel0.htm");
    const QString entry = StoredPage::indexEntry(path, QStringLiteral("T"), QStringLiteral("http://a/"), QDate(2024, 3, 7));
    // The month comes first in the date, so 7 March 2024 is 03-07-2024.
    QCOMPARE(entry, QStringLiteral("<A HREF=\"%1\">T</A> http://a/ | 03-07-2024<BR>").arg(encoded));
    // The link leads back to the file.
    QCOMPARE(QUrl(StoredPage::indexAddress(path)).toLocalFile(), path);
}

QTEST_APPLESS_MAIN(TestStoredPage)
#include "tst_storedpage.moc"
