/*
 * Checks that a run of like lines is cut at a bound: RepeatedLines admits the first three of a
 * kind, counts the rest and gives them back as ending lines. One kind is fed in, then the other,
 * and the number admitted is compared with the table. The ending lines come next, and asking for
 * them also starts the counts afresh.
 */
#include <QtTest>

#include "repeatedlines.h"

// Lines of one kind past the bound are counted, not shown, and one line ends them.
class TestRepeatedLines : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boundsEachKind_data();
    void boundsEachKind();
};

void TestRepeatedLines::boundsEachKind_data()
{
    QTest::addColumn<int>("first");  // lines of the first kind
    QTest::addColumn<int>("second"); // then of the second kind
    QTest::addColumn<int>("shown");
    QTest::addColumn<QStringList>("endings");
    const QString more = QStringLiteral("\u2026 and %1 more like this");
    QTest::newRow("none") << 0 << 0 << 0 << QStringList();
    QTest::newRow("up to the bound") << 3 << 3 << 6 << QStringList();
    QTest::newRow("one past") << 4 << 0 << 3 << QStringList{more.arg(1)};
    QTest::newRow("a million of one kind, a few of another")
        << 1000000 << 2 << 5 << QStringList{more.arg(999997)};
    // Each kind has its own bound: 5 - 3 = 2 and 10 - 3 = 7 are left over, 3 + 3 are shown, and
    // the endings keep the order of the kinds.
    QTest::newRow("both past") << 5 << 10 << 6 << QStringList{more.arg(2), more.arg(7)};
}

void TestRepeatedLines::boundsEachKind()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, shown);
    QFETCH(QStringList, endings);
    RepeatedLines lines(3);
    int admitted = 0;
    for (int k = 0; k < first; ++k)
        admitted += lines.admit(QStringLiteral("not indexed")) ? 1 : 0;
    for (int k = 0; k < second; ++k)
        admitted += lines.admit(QStringLiteral("not rewritten")) ? 1 : 0;
    QCOMPARE(admitted, shown);
    QCOMPARE(lines.endings(), endings);
    // Counted again from there.
    QVERIFY(lines.endings().isEmpty());
    QVERIFY(lines.admit(QStringLiteral("not indexed")));
}

QTEST_APPLESS_MAIN(TestRepeatedLines)
#include "tst_repeatedlines.moc"
