/*
 * Checks how srcset values are split into candidates. SrcSet::read() gives positions and lengths
 * within its input, and dump() cuts those stretches out of the value so that the rows can be
 * compared as text. candidates() reads each row of its table twice, once as a QString and once as
 * bytes; cap() checks the limit on the number of candidates and the flag that tells whether the
 * whole value was read.
 */
#include <QtTest>

#include "srcset.h"

namespace {

// Each candidate as "address|descriptors".
QStringList dump(const QString& value, const SrcSet::Result& result)
{
    QStringList out;
    for (const SrcSet::Candidate& c : result.candidates)
        out += value.mid(c.urlBegin, c.urlLength) + u'|' + value.mid(c.descriptorsBegin, c.descriptorsLength);
    return out;
}

} // namespace

class TestSrcSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void candidates_data();
    void candidates();
    void cap();
};

void TestSrcSet::candidates_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("candidates");

    QTest::newRow("one") << "a.png" << QStringList{"a.png|"};
    QTest::newRow("two") << "a.png 1x, b.png 2x" << QStringList{"a.png|1x", "b.png|2x"};
    // A comma with more text right behind it belongs to the address. Commas at the end of an
    // address, as in the next row, are cut off and close the candidate without descriptors.
    QTest::newRow("comma inside an address") << "a.png,b.png" << QStringList{"a.png,b.png|"};
    QTest::newRow("trailing commas end an address") << "a.png,, b.png 2x," << QStringList{"a.png|", "b.png|2x"};
    QTest::newRow("data address") << "data:image/png;base64,AAA= 1x, b.png 2x"
                                  << QStringList{"data:image/png;base64,AAA=|1x", "b.png|2x"};
    QTest::newRow("comma after a descriptor") << "a.png 1x,b.png" << QStringList{"a.png|1x", "b.png|"};
    QTest::newRow("comma in parentheses") << "a.png 100w (max-width: 10px, x), b.png"
                                          << QStringList{"a.png|100w (max-width: 10px, x)", "b.png|"};
    // The open parenthesis hides the comma from the splitting, so the rest of the value becomes
    // one descriptor text, less the white space at its end.
    QTest::newRow("parenthesis never closed") << "a.png (1x, b.png 2x  " << QStringList{"a.png|(1x, b.png 2x"};
    QTest::newRow("white space and commas around") << " ,, a.png \t 1x  2x , " << QStringList{"a.png|1x  2x"};
    QTest::newRow("every ASCII white space") << "a.png\t1x,\nb.png\f2x\r,c" << QStringList{"a.png|1x", "b.png|2x", "c|"};
    QTest::newRow("no-break space is no white space") << QString::fromUtf8("a\u00a0b.png 1x") << QStringList{QString::fromUtf8("a\u00a0b.png|1x")};
    QTest::newRow("nothing") << " , ,\n" << QStringList{};
}

// Read alike as characters and as bytes of the same characters.
void TestSrcSet::candidates()
{
    QFETCH(QString, value);
    QFETCH(QStringList, candidates);

    const SrcSet::Result wide = SrcSet::read(value, 100);
    QCOMPARE(dump(value, wide), candidates);
    QVERIFY(wide.complete);
    // Latin-1 has one byte per character, so positions found in the bytes also fit value, which
    // dump() cuts from. A row with a character above U+00FF would break this.
    const QByteArray bytes = value.toLatin1();
    QCOMPARE(dump(value, SrcSet::read(bytes, 100)), candidates);
}

// A million candidates: reading stops at the first past the cap.
void TestSrcSet::cap()
{
    const QByteArray value = QByteArray("a 1x, ").repeated(1000000);
    const SrcSet::Result capped = SrcSet::read(value, 1000);
    QCOMPARE(capped.candidates.size(), 1000);
    QVERIFY(!capped.complete);
    // "a 1x, " is six bytes long, so the thousandth candidate, at index 999, starts at 5994.
    QCOMPARE(capped.candidates.last().urlBegin, 999 * 6);

    const SrcSet::Result all = SrcSet::read(value, 1000000);
    QCOMPARE(all.candidates.size(), 1000000);
    // A cap equal to the number of candidates still counts as complete: the comma and space left
    // at the end start no further candidate.
    QVERIFY(all.complete);
}

QTEST_GUILESS_MAIN(TestSrcSet)
#include "tst_srcset.moc"
