/*
 * Checks where a 400 x 300 window is placed beside another on a 1000 x 800 screen, and that a
 * frame's text reads back as the same frame.
 */
#include <QRect>
#include <QtTest>

#include "windowplacement.h"

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void besideGeometry_data();
    void besideGeometry();
};

void TestWindowPlacement::besideGeometry_data()
{
    QTest::addColumn<QRect>("other");
    QTest::addColumn<QPoint>("at");
    const QRect screen(0, 0, 1000, 800); // each case places a 400 x 300 window
    // A gap of 8 is kept: on the right 10 + 300 + 8 = 318, on the left 500 - 8 - 400 = 92.
    QTest::newRow("room on the right") << QRect(10, 50, 300, 200) << QPoint(318, 50);
    QTest::newRow("only on the left") << QRect(500, 50, 480, 200) << QPoint(92, 50);
    QTest::newRow("only below") << QRect(0, 10, 1000, 300) << QPoint(0, 318);
    QTest::newRow("only above") << QRect(0, 400, 1000, 390) << QPoint(0, 92);
    QTest::newRow("nowhere: centred") << QRect(0, 0, 1000, 800) << QPoint(300, 250);
    // At y 700 the window would end at 1000, so it moves up to 800 - 300 = 500.
    QTest::newRow("kept on the screen") << QRect(10, 700, 300, 90) << QPoint(318, 500);
}

void TestWindowPlacement::besideGeometry()
{
    QFETCH(QRect, other);
    QFETCH(QPoint, at);
    QCOMPARE(WindowPlacement::besideGeometry(other, QSize(400, 300), QRect(0, 0, 1000, 800)), QRect(at, QSize(400, 300)));
    QCOMPARE(WindowPlacement::frameFromText(WindowPlacement::frameText(other)), other);
    // Too few numbers, a negative width or a letter give a null rectangle.
    QCOMPARE(WindowPlacement::frameFromText(QStringLiteral("1,2,3")), QRect());
    QCOMPARE(WindowPlacement::frameFromText(QStringLiteral("1,2,-3,4")), QRect());
    QCOMPARE(WindowPlacement::frameFromText(QStringLiteral("a,2,3,4")), QRect());
}

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
