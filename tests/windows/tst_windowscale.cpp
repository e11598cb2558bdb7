#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "appfixture.h"
#include "findbar.h"
#include "picturebox.h"
#include "frmbookmarks.h"
#include "frmconfig.h"
#include "frmfetcher.h"
#include "frmfilters.h"
#include "frmlinks.h"
#include "frmquorvel.h"
#include "frmwritelinks.h"
#include "testdialogs.h"

namespace {

QString nameOf(const QWidget* w)
{
    const QString text = w->property("text").toString();
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + text
                                     : w->objectName();
}

// What is wrong with how parent's visible controls lie: one not whole inside parent, two
// over each other, or one smaller than the least its text needs. Group boxes are looked
// into; the controls named in ignore (drawn over on purpose) are left out.
QStringList layoutFaults(const QWidget* parent, const QStringList& ignore)
{
    QStringList faults;
    QList<QWidget*> controls;
    for (QWidget* child : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->isVisible() && !child->isWindow() && !ignore.contains(child->objectName()))
            controls << child;
    }
    for (int i = 0; i < controls.size(); ++i) {
        const QWidget* control = controls.at(i);
        if (!parent->contentsRect().contains(control->geometry()))
            faults << nameOf(control) + QStringLiteral(" sticks out of ") + nameOf(parent);
        const QSize least = control->minimumSizeHint();
        if (least.isValid() && (control->width() < least.width() || control->height() < least.height()))
            faults << nameOf(control) + QStringLiteral(" is cut: %1x%2 of %3x%4")
                                            .arg(control->width()).arg(control->height())
                                            .arg(least.width()).arg(least.height());
        for (int j = i + 1; j < controls.size(); ++j) {
            if (control->geometry().intersects(controls.at(j)->geometry()))
                faults << nameOf(control) + QStringLiteral(" overlaps ") + nameOf(controls.at(j));
        }
        if (qobject_cast<const QGroupBox*>(control))
            faults << layoutFaults(control, ignore);
    }
    return faults;
}

} // namespace

// Every window and dialog, at its least size and grown, at the scale this run was started with.
class TestWindowScale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void controlsLieApartInsideTheWindow_data();
    void controlsLieApartInsideTheWindow();
    void toolbarPicturesKeepEveryDevicePixel();

private:
    std::unique_ptr<AppFolder> m_folder;
    std::unique_ptr<TestDialogs> m_dialogs;
    std::unique_ptr<frmQuorvel> m_main;
};

// QT_SCALE_FACTOR scales pixels and text alike, which leaves every layout as it was in
// pixels. A desktop set to larger text (a font DPI of 120 or 192) makes only the text
// larger: the run at a scale gets that too, its font grown by the same factor.
void TestWindowScale::initTestCase()
{
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    if (scale > 1) {
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * scale);
        QApplication::setFont(font);
    }
}

void TestWindowScale::init()
{
    m_folder = std::make_unique<AppFolder>();
    m_dialogs = std::make_unique<TestDialogs>();
    m_main = std::make_unique<frmQuorvel>();
    QVERIFY(m_main->Load());
}

void TestWindowScale::cleanup()
{
    m_main.reset();
    m_dialogs.reset();
    m_folder.reset();
}

void TestWindowScale::controlsLieApartInsideTheWindow_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("grownBy");
    for (const char* window : {"main", "main finding", "links", "write links", "fetcher", "configuration", "filters", "bookmarks"}) {
        QTest::addRow("%s at its least size", window) << QString::fromLatin1(window) << QSize(0, 0);
        QTest::addRow("%s grown", window) << QString::fromLatin1(window) << QSize(300, 200);
    }
}

void TestWindowScale::controlsLieApartInsideTheWindow()
{
    QFETCH(QString, window);
    QFETCH(QSize, grownBy);
    std::unique_ptr<QWidget> own;
    QWidget* shown = nullptr;
    QStringList ignore;
    if (window.startsWith(QLatin1String("main"))) {
        shown = m_main.get();
        if (window.endsWith(QLatin1String("finding")))
            m_main->findBar()->open();
        // Its toolbar's shadow lines run under the state light's holder, as designed.
        ignore << QStringLiteral("lneHiLite") << QStringLiteral("lneShadow");
    } else if (window == QLatin1String("links")) {
        shown = m_main->linksWindow();
    } else if (window == QLatin1String("write links")) {
        own = std::make_unique<frmWriteLinks>();
        shown = own.get();
    } else if (window == QLatin1String("fetcher")) {
        own = std::make_unique<frmFetcher>();
        shown = own.get();
        ignore << QStringLiteral("Webster1"); // a speck under the bar on purpose: it shows nothing
    } else if (window == QLatin1String("configuration")) {
        shown = m_main->configDialog();
    } else if (window == QLatin1String("filters")) {
        shown = m_main->filtersDialog();
    } else {
        own = std::make_unique<frmBookmarks>(m_folder->path(QStringLiteral("bookmarks.htm")));
        shown = own.get();
    }
    QVERIFY(shown);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    const QSize least = shown->minimumSize().expandedTo(shown->minimumSizeHint());
    const bool growable = shown->maximumSize() != shown->minimumSize();
    const QSize size = growable ? least + grownBy : shown->size();
    shown->resize(size);
    QTRY_COMPARE(shown->size(), size);
    const QStringList faults = layoutFaults(shown, ignore);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    shown->hide();
}

// On a screen of more device pixels than pixels the toolbar shows pictures drawn at twice
// the size with a device pixel ratio of 2, every one of their pixels kept, never the
// design-size pictures stretched.
void TestWindowScale::toolbarPicturesKeepEveryDevicePixel()
{
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    const int ratio = m_main->devicePixelRatioF() > 1 ? 2 : 1;
    const QList<ButtonPicture*> buttons = m_main->toolbar()->buttons();
    QVERIFY(!buttons.isEmpty());
    for (ButtonPicture* button : buttons) {
        const QPixmap& picture = button->picture();
        QCOMPARE(picture.devicePixelRatio(), qreal(ratio));
        QCOMPARE(picture.size(), button->size() * ratio);
        QCOMPARE(button->source()->picture.devicePixelRatio(), qreal(ratio));
        if (ratio == 2) {
            // Drawn at twice the size, the pictures' slanted edges step by one device
            // pixel: somewhere a 2 x 2 block is not one colour.
            const QImage image = picture.toImage();
            bool finer = false;
            for (int y = 0; y + 1 < image.height() && !finer; y += 2) {
                for (int x = 0; x + 1 < image.width() && !finer; x += 2) {
                    const QRgb c = image.pixel(x, y);
                    finer = image.pixel(x + 1, y) != c || image.pixel(x, y + 1) != c || image.pixel(x + 1, y + 1) != c;
                }
            }
            QVERIFY2(finer, qPrintable(button->objectName()));
        }
    }
    // The state light too.
    QCOMPARE(m_main->stateLight()->picture().devicePixelRatio(), qreal(ratio));
}

QTEST_MAIN(TestWindowScale)
#include "tst_windowscale.moc"
