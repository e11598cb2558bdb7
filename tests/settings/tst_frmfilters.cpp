/*
 * Drives the filter dialog, which edits two linked lists: the site keys and, for the selected
 * site, its substrings. open() seeds a temporary database, opens the store on it and shows the
 * dialog; a test then clicks entries, types, presses buttons, and compares both the lists on
 * screen and the rows read back through m_db. Expected values follow two different orders: rows
 * from m_db are in plain QString order with upper case first, while the lists ignore case and use
 * plain order only to settle ties. Keys are listed trimmed but substrings exactly as stored, and
 * texts that differ only in case are separate entries.
 */
#include <memory>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "filterrows.h"
#include "focuschain.h"
#include "frmfilters.h"
#include "settingsstore.h"
#include "siteaddress.h"
#include "tempdatabase.h"
#include "testdialogs.h"
#include "unwritablefile.h"

namespace {

// Each message as "title: text"; a message without a title of its own has the program's.
QStringList shown(const TestDialogs& dialogs)
{
    // The title is joined on so that one comparison covers the title, the text and the number of
    // messages.
    QStringList result;
    for (const TestDialogs::Message& m : dialogs.messages)
        result << m.title + QStringLiteral(": ") + m.text;
    return result;
}

QStringList entries(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The selected entry, or a null text when none is.
QString selected(const QListWidget* list)
{
    // A current item need not be a selected one, so both are asked. QCOMPARE takes a null text and
    // an empty one as equal; only isNull() tells "nothing selected" apart.
    const QListWidgetItem* item = list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

} // namespace

// The members are rebuilt for every data row, because Qt Test calls init() and cleanup() around
// each one. Many tests come in pairs, where the function ending in _data lays out the rows that
// its partner fetches.
class TestFrmFilters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void fillOnShow_data();
    void fillOnShow();
    void refillsEachShowing();
    void addUrl_data();
    void addUrl();
    void addSub_data();
    void addSub();
    void replaceUrl_data();
    void replaceUrl();
    void replaceSub_data();
    void replaceSub();
    void deleteUrl_data();
    void deleteUrl();
    void deleteUrlAnsweredNo();
    void clickOnSelectedEntryCopiesIt_data();
    void clickOnSelectedEntryCopiesIt();
    void deleteSub_data();
    void deleteSub();
    void actsOnRowShown_data();
    void actsOnRowShown();
    void corruptionReported_data();
    void corruptionReported();
    void displayCurrentUrl_data();
    void displayCurrentUrl();
    void tabOrder();
    void okEndsModalShowing();
    void placedAtTopCentre();
    void storeFailureKeepsInput();
    void readOnlyStoreRefusesEachChange();

private:
    // Seeds the database, opens the store and shows the dialog.
    void open(const QStringList& sites = {}, const QStringList& subs = {}, bool readOnly = false);
    void clickEntry(QListWidget* list, const QString& text);
    void type(QLineEdit* box, const QString& text);
    void click(QPushButton* button);

    // Looks the control up anew on each call, so no pointer outlives the dialog that cleanup()
    // destroys. The result is null when no child of type T has that name.
    template <typename T>
    T* control(const char* name)
    {
        return m_dlg->findChild<T*>(QLatin1String(name));
    }
    QListWidget* lstUrls() { return control<QListWidget>("lstUrls"); }
    QListWidget* lstSubs() { return control<QListWidget>("lstSubs"); }
    QLineEdit* txtNewUrl() { return control<QLineEdit>("txtNewUrl"); }
    QLineEdit* txtNewSub() { return control<QLineEdit>("txtNewSub"); }
    QPushButton* button(const char* name) { return control<QPushButton>(name); }

    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<UnwritableFile> m_unwritable;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<TestDialogs> m_dialogs;
    std::unique_ptr<frmFilters> m_dlg;
    // The address of the page the browser is taken to show. The callback given to the dialog reads
    // it on each call, so a test can change it after open().
    QString m_pageUrl;
};

void TestFrmFilters::init()
{
    m_db = std::make_unique<TempDatabase>();
    QVERIFY(m_db->isValid());
    m_dialogs = std::make_unique<TestDialogs>();
    // Qt Test runs all functions on one object, so a page address set by an earlier row would
    // otherwise still be there.
    m_pageUrl.clear();
}

void TestFrmFilters::cleanup()
{
    // The dialog goes before the store it was given, and the temporary folder last, since the
    // others work on the file in it.
    m_dlg.reset();
    m_store.reset();
    m_unwritable.reset();
    m_dialogs.reset();
    m_db.reset();
}

// Seeding comes first because it writes to the same file that readOnly then closes to writing, and
// because the dialog fills its lists when it is shown.
void TestFrmFilters::open(const QStringList& sites, const QStringList& subs, bool readOnly)
{
    m_db->addSites(sites);
    m_db->addSubs(subs);
    m_store = std::make_unique<SettingsStore>();
    // The file system refuses every write; the store is not told.
    if (readOnly)
        m_unwritable = std::make_unique<UnwritableFile>(m_db->path());
    m_store->open(m_db->path());
    // The site key is worked out from m_pageUrl when the dialog asks for it, not when the dialog
    // is built.
    m_dlg = std::make_unique<frmFilters>(*m_store, [this] { return GetSiteKey(m_pageUrl); });
    m_dlg->Load();
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
}

void TestFrmFilters::clickEntry(QListWidget* list, const QString& text)
{
    // Matching respects case because some tests list "Example.com" and "example.com" side by side,
    // and clicking the wrong one would change the wrong row.
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    // An entry outside the visible part of the list cannot be hit by a click, so it is scrolled
    // into view first. The click goes to the viewport because that is the widget that receives an
    // item view's mouse events and the one visualItemRect() measures in.
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    QCOMPARE(selected(list), text);
}

void TestFrmFilters::type(QLineEdit* box, const QString& text)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
    // Shows that the box itself takes the text unchanged, blanks included, so any trimming seen
    // later comes from the dialog's handling of it.
    QCOMPARE(box->text(), text);
}

void TestFrmFilters::click(QPushButton* button)
{
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

void TestFrmFilters::fillOnShow_data()
{
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QStringList>("subs");
    QTest::addColumn<QStringList>("urlList");
    QTest::addColumn<QString>("selectedUrl");
    QTest::addColumn<QStringList>("subList");
    QTest::addColumn<QString>("newSub");

    QTest::newRow("empty table") << QStringList() << QStringList() << QStringList() << QString()
                                 << QStringList() << QString();
    // " Beta.com " is listed without its blanks and comes before "beta.com", with which it ties
    // when case is ignored. The first site, alpha.net, is selected on opening, and the first of
    // its sorted substrings, ads, goes into the lower box.
    QTest::newRow("sorted ignoring case, trimmed")
        << QStringList{"zeta.org", " Beta.com ", "alpha.net", "beta.com"}
        << QStringList{"alpha.net|click", "alpha.net|Banner", "beta.com|x", "alpha.net|ads"}
        << QStringList{"alpha.net", "Beta.com", "beta.com", "zeta.org"} << "alpha.net"
        << QStringList{"ads", "Banner", "click"} << "ads";
    // Unlike site keys, substrings keep their blanks, both in the list and in the box. The row of
    // other.com, which is not a stored site, is not shown.
    QTest::newRow("substrings as stored")
        << QStringList{"a.com"} << QStringList{"a.com| spaced ", "other.com|x"}
        << QStringList{"a.com"} << "a.com" << QStringList{" spaced "} << " spaced ";
    // The substring stored for b.com must not turn up under a.com, so the list and the box stay
    // empty.
    QTest::newRow("site without substrings")
        << QStringList{"a.com"} << QStringList{"b.com|x"}
        << QStringList{"a.com"} << "a.com" << QStringList() << "";
}

void TestFrmFilters::fillOnShow()
{
    QFETCH(QStringList, sites);
    QFETCH(QStringList, subs);
    QFETCH(QStringList, urlList);
    QFETCH(QString, selectedUrl);
    QFETCH(QStringList, subList);
    QFETCH(QString, newSub);

    open(sites, subs);
    QCOMPARE(entries(lstUrls()), urlList);
    QCOMPARE(selected(lstUrls()), selectedUrl);
    QCOMPARE(entries(lstSubs()), subList);
    // With no site selected the expected text is null, and the box is then compared with an empty
    // text.
    QCOMPARE(txtNewUrl()->text(), selectedUrl.isNull() ? QString("") : selectedUrl);
    QCOMPARE(txtNewSub()->text(), newSub);
    QCOMPARE(selected(lstSubs()), subList.isEmpty() ? QString() : subList.first());
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestFrmFilters::refillsEachShowing()
{
    // While the dialog is hidden, A.com is added from outside. It sorts before b.com, so the next
    // showing must select it and list y in place of x.
    open({"b.com"}, {"b.com|x"});
    m_dlg->hide();
    m_db->addSites({"A.com"});
    m_db->addSubs({"A.com|y"});
    m_dlg->show();
    QCOMPARE(entries(lstUrls()), QStringList({"A.com", "b.com"}));
    QCOMPARE(entries(lstSubs()), QStringList({"y"}));
    QCOMPARE(txtNewUrl()->text(), QString("A.com"));
    QCOMPARE(m_dlg->focusWidget(), txtNewUrl());
}

void TestFrmFilters::addUrl_data()
{
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QStringList>("stored");   // sorted
    QTest::addColumn<QStringList>("urlList");
    QTest::addColumn<QString>("selectedUrl");
    QTest::addColumn<QString>("boxAfter");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    QTest::newRow("trimmed, button") << none << "  example.com  " << false << QStringList{"example.com"}
                                     << QStringList{"example.com"} << "example.com" << "" << none;
    QTest::newRow("trimmed, Enter") << none << "  example.com  " << true << QStringList{"example.com"}
                                    << QStringList{"example.com"} << "example.com" << "" << none;
    // Shows the two orders next to each other: in the stored rows "Mid.org" comes first because
    // capitals sort before small letters, while in the list it stands between alpha.net and
    // zeta.org.
    QTest::newRow("sorted into place") << QStringList{"alpha.net", "zeta.org"} << "Mid.org" << false
                                       << QStringList{"Mid.org", "alpha.net", "zeta.org"}
                                       << QStringList{"alpha.net", "Mid.org", "zeta.org"} << "Mid.org" << ""
                                       << none;
    // The typed text is trimmed before it is compared, so it matches the existing key. Nothing is
    // stored, the existing entry becomes selected, and the box keeps the trimmed text, whereas a
    // successful add empties it.
    QTest::newRow("duplicate refused") << QStringList{"alpha.net", "example.com"} << " example.com " << false
                                       << QStringList{"alpha.net", "example.com"}
                                       << QStringList{"alpha.net", "example.com"} << "example.com"
                                       << "example.com" << QStringList{"Error: Duplicate url found"};
    QTest::newRow("duplicate refused by Enter") << QStringList{"example.com"} << "example.com" << true
                                                << QStringList{"example.com"} << QStringList{"example.com"}
                                                << "example.com" << "example.com"
                                                << QStringList{"Error: Duplicate url found"};
    // Duplicates are judged by exact text, so the other spelling becomes a second site with a row
    // of its own.
    QTest::newRow("only the case differs") << QStringList{"example.com"} << "Example.com" << false
                                           << QStringList{"Example.com", "example.com"}
                                           << QStringList{"Example.com", "example.com"} << "Example.com" << ""
                                           << none;
    // Nothing is left after trimming, so nothing is stored and no message appears; the box keeps
    // its blanks and the selection stays.
    QTest::newRow("blanks only") << QStringList{"a.com"} << "   " << false << QStringList{"a.com"}
                                 << QStringList{"a.com"} << "a.com" << "   " << none;
}

void TestFrmFilters::addUrl()
{
    QFETCH(QStringList, sites);
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, urlList);
    QFETCH(QString, selectedUrl);
    QFETCH(QString, boxAfter);
    QFETCH(QStringList, messages);

    // The substring rows are seeded whichever sites a row names, so "example.com|track" is already
    // in the file before some rows add example.com.
    open(sites, {"alpha.net|ads", "example.com|track"});
    type(txtNewUrl(), typed);
    if (byEnter)
        QTest::keyClick(txtNewUrl(), Qt::Key_Return);
    else
        click(button("cmdAddNewUrl"));

    QCOMPARE(m_db->sites(), stored);
    QCOMPARE(entries(lstUrls()), urlList);
    QCOMPARE(selected(lstUrls()), selectedUrl);
    QCOMPARE(txtNewUrl()->text(), boxAfter);
    QCOMPARE(shown(*m_dialogs), messages);
    // The substring list always belongs to the selected site; a site whose key differs
    // from another only in letter case has its own.
    QStringList subsOfSelected;
    // The expected list is worked out from the store by FilterRows::subsOfSite, not written into
    // the table, because it depends on which site ends up selected.
    for (const FilterRows::Entry& row : FilterRows::subsOfSite(m_store->sites(), m_store->substrings(), selectedUrl))
        subsOfSelected << row.stored;
    QCOMPARE(entries(lstSubs()), subsOfSelected);
    // Fixes one case without relying on subsOfSite: "track" belongs to example.com, so the newly
    // added Example.com must show nothing.
    if (selectedUrl == "Example.com")
        QCOMPARE(entries(lstSubs()), QStringList());
    QCOMPARE(m_dlg->focusWidget(), txtNewUrl());
    QVERIFY(m_dlg->isVisible());
}

void TestFrmFilters::addSub_data()
{
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QString>("site");        // clicked first; null: none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QStringList>("stored");  // sorted "site|substring"
    QTest::addColumn<QStringList>("subList");
    QTest::addColumn<QString>("selectedSub");
    QTest::addColumn<QString>("boxAfter");
    QTest::addColumn<QStringList>("messages");

    const QStringList both{"a.com", "b.com"};
    // The substring rows as the test seeds them, expected unchanged wherever an add is refused.
    const QStringList seeded{"a.com|ads", "b.com|Track"};
    const QStringList none;
    QTest::newRow("trimmed, button") << both << "a.com" << "  banner " << false
                                     << QStringList{"a.com|ads", "a.com|banner", "b.com|Track"}
                                     << QStringList{"ads", "banner"} << "banner" << "" << none;
    QTest::newRow("trimmed, Enter") << both << "a.com" << "  banner " << true
                                    << QStringList{"a.com|ads", "a.com|banner", "b.com|Track"}
                                    << QStringList{"ads", "banner"} << "banner" << "" << none;
    // "ads " trims to a substring that a.com already has. No row is added, and the box is left
    // with the trimmed text.
    QTest::newRow("duplicate refused") << both << "a.com" << "ads " << false << seeded << QStringList{"ads"}
                                       << "ads" << "ads" << QStringList{"Error: Duplicate Sub found"};
    // "track" is not a duplicate of "Track"; both are kept, and they are listed with the capital
    // first.
    QTest::newRow("only the case differs") << both << "b.com" << "track" << false
                                           << QStringList{"a.com|ads", "b.com|Track", "b.com|track"}
                                           << QStringList{"Track", "track"} << "track" << "" << none;
    // A duplicate counts within one site only: a.com already has ads, and b.com may have it as
    // well.
    QTest::newRow("same text under another site") << both << "b.com" << "ads" << true
                                                  << QStringList{"a.com|ads", "b.com|Track", "b.com|ads"}
                                                  << QStringList{"ads", "Track"} << "ads" << "" << none;
    // With an empty site list there is nothing to add to, so the typed text stays in the box. This
    // message carries the program's title, while the duplicate messages are titled "Error". The
    // seeded substrings stay in the file although their sites are not listed.
    QTest::newRow("no site to add to") << QStringList() << QString() << "ads" << false << seeded << none
                                       << QString() << "ads"
                                       << QStringList{"Quorvel: Need to select a Url in the box above"};
}

void TestFrmFilters::addSub()
{
    QFETCH(QStringList, sites);
    QFETCH(QString, site);
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, subList);
    QFETCH(QString, selectedSub);
    QFETCH(QString, boxAfter);
    QFETCH(QStringList, messages);

    open(sites, {"a.com|ads", "b.com|Track"});
    // A null site means that the list is empty and there is no entry to click.
    if (!site.isNull())
        clickEntry(lstUrls(), site);
    QWidget* focusBefore = button("cmdAddNewSub");
    focusBefore->setFocus();
    type(txtNewSub(), typed);
    if (byEnter) {
        QTest::keyClick(txtNewSub(), Qt::Key_Return);
    } else {
        // type() moved the focus into the box. It is put back on the button so that the check at
        // the end can tell whether the dialog moved it.
        focusBefore->setFocus();
        click(button("cmdAddNewSub"));
    }

    QCOMPARE(m_db->subs(), stored);
    QCOMPARE(entries(lstSubs()), subList);
    QCOMPARE(selected(lstSubs()), selectedSub);
    QCOMPARE(txtNewSub()->text(), boxAfter);
    QCOMPARE(shown(*m_dialogs), messages);
    for (const TestDialogs::Message& m : std::as_const(m_dialogs->messages))
        QCOMPARE(m.icon, Dialogs::Icon::Warning);
    // After an add, or a refused duplicate, the focus must go to the box; with no site selected it
    // must stay on the button. The Enter rows are left out because the key was pressed in the box,
    // which had the focus already.
    if (!byEnter)
        QCOMPARE(m_dlg->focusWidget(), site.isNull() ? focusBefore : txtNewSub());
}

void TestFrmFilters::replaceUrl_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("storedSites");
    QTest::addColumn<QStringList>("storedSubs");
    QTest::addColumn<QStringList>("urlList");
    QTest::addColumn<QString>("selectedUrl");
    QTest::addColumn<QStringList>("subList");
    QTest::addColumn<QStringList>("messages");

    // The dialog starts with a.com (ads, pop) and b.com (track) and a.com selected.
    QTest::newRow("stored trimmed") << " c.com " << QStringList{"b.com", "c.com"}
                                    << QStringList{"b.com|track", "c.com|ads", "c.com|pop"}
                                    << QStringList{"b.com", "c.com"} << "c.com"
                                    << QStringList{"ads", "pop"} << QStringList();
    // Replacing a.com by a key that exists merges the two: ads and pop move over to join track,
    // and the row of a.com goes. The duplicate message appears although the change is carried out.
    QTest::newRow("merged into an existing key") << "b.com" << QStringList{"b.com"}
                                                 << QStringList{"b.com|ads", "b.com|pop", "b.com|track"}
                                                 << QStringList{"b.com"} << "b.com"
                                                 << QStringList{"ads", "pop", "track"}
                                                 << QStringList{"Error: Duplicate url found"};
    // The only entry with this key is the one being replaced, so it does not count as a duplicate
    // and no message appears.
    QTest::newRow("same text again") << "a.com" << QStringList{"a.com", "b.com"}
                                     << QStringList{"a.com|ads", "a.com|pop", "b.com|track"}
                                     << QStringList{"a.com", "b.com"} << "a.com" << QStringList{"ads", "pop"}
                                     << QStringList();
    // A change of case is a real change: the key is rewritten in the site's row and in each of its
    // substring rows.
    QTest::newRow("only the case differs") << "A.com" << QStringList{"A.com", "b.com"}
                                           << QStringList{"A.com|ads", "A.com|pop", "b.com|track"}
                                           << QStringList{"A.com", "b.com"} << "A.com"
                                           << QStringList{"ads", "pop"} << QStringList();
    // The text is empty once trimmed. Storing it would leave a.com's substrings under a key
    // without text, so nothing may change.
    QTest::newRow("blanks only do nothing") << "   " << QStringList{"a.com", "b.com"}
                                            << QStringList{"a.com|ads", "a.com|pop", "b.com|track"}
                                            << QStringList{"a.com", "b.com"} << "a.com"
                                            << QStringList{"ads", "pop"} << QStringList();
    QTest::newRow("empty box does nothing") << "" << QStringList{"a.com", "b.com"}
                                            << QStringList{"a.com|ads", "a.com|pop", "b.com|track"}
                                            << QStringList{"a.com", "b.com"} << "a.com"
                                            << QStringList{"ads", "pop"} << QStringList();
}

void TestFrmFilters::replaceUrl()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, storedSites);
    QFETCH(QStringList, storedSubs);
    QFETCH(QStringList, urlList);
    QFETCH(QString, selectedUrl);
    QFETCH(QStringList, subList);
    QFETCH(QStringList, messages);

    // a.com's substrings are seeded on both sides of b.com's, so the ones to be moved are not
    // neighbouring rows.
    open({"a.com", "b.com"}, {"a.com|ads", "b.com|track", "a.com|pop"});
    clickEntry(lstUrls(), "a.com");
    type(txtNewUrl(), typed);
    click(button("cmdReplaceUrl"));

    QCOMPARE(m_db->sites(), storedSites);
    QCOMPARE(m_db->subs(), storedSubs);
    QCOMPARE(entries(lstUrls()), urlList);
    QCOMPARE(selected(lstUrls()), selectedUrl);
    QCOMPARE(entries(lstSubs()), subList);
    QCOMPARE(shown(*m_dialogs), messages);
    QCOMPARE(m_dlg->focusWidget(), txtNewUrl());
}

void TestFrmFilters::replaceSub_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("subList");
    QTest::addColumn<QString>("selectedSub");
    QTest::addColumn<QStringList>("messages");

    // a.com has ads and banner, b.com has ads; ads of a.com is selected.
    QTest::newRow("stored trimmed") << " pop " << QStringList{"a.com|banner", "a.com|pop", "b.com|ads"}
                                    << QStringList{"banner", "pop"} << "pop" << QStringList();
    // The selected ads is removed and the existing banner is kept once, with a message. The ads of
    // b.com is another row and stays.
    QTest::newRow("merged into an existing one") << "banner" << QStringList{"a.com|banner", "b.com|ads"}
                                                 << QStringList{"banner"} << "banner"
                                                 << QStringList{"Error: Duplicate Sub found"};
    QTest::newRow("empty box does nothing") << "" << QStringList{"a.com|ads", "a.com|banner", "b.com|ads"}
                                            << QStringList{"ads", "banner"} << "ads" << QStringList();
}

void TestFrmFilters::replaceSub()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, subList);
    QFETCH(QString, selectedSub);
    QFETCH(QStringList, messages);

    open({"a.com", "b.com"}, {"a.com|banner", "b.com|ads", "a.com|ads"});
    // a.com is selected on opening, so the ads clicked here is its own and not the one of b.com.
    clickEntry(lstSubs(), "ads");
    type(txtNewSub(), typed);
    click(button("cmdReplaceSub"));

    QCOMPARE(m_db->subs(), stored);
    QCOMPARE(entries(lstSubs()), subList);
    QCOMPARE(selected(lstSubs()), selectedSub);
    QCOMPARE(shown(*m_dialogs), messages);
    QCOMPARE(m_dlg->focusWidget(), txtNewSub());
}

void TestFrmFilters::deleteUrl_data()
{
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QStringList>("subs");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QStringList>("storedSites");
    QTest::addColumn<QStringList>("storedSubs");
    QTest::addColumn<QString>("selectedUrl");
    QTest::addColumn<QString>("newSub");
    QTest::addColumn<QString>("question");

    const QStringList abc{"a.com", "b.com", "c.com"};
    // b.com has two substrings, stored apart from each other, so deleting the site has to find
    // more than the first match.
    const QStringList abcSubs{"a.com|1", "b.com|2", "c.com|3", "b.com|22"};
    // The selection goes to the entry that takes the deleted one's place: c.com moves up, and its
    // substring 3 fills the lower box.
    QTest::newRow("middle entry") << abc << abcSubs << "b.com" << QStringList{"a.com", "c.com"}
                                  << QStringList{"a.com|1", "c.com|3"} << "c.com" << "3"
                                  << "Delete site b.com and its 2 substrings?";
    // No entry follows the deleted one, so the selection falls back to the new last one, b.com.
    // The question uses the singular for a count of 1.
    QTest::newRow("last entry") << abc << abcSubs << "c.com" << QStringList{"a.com", "b.com"}
                                << QStringList{"a.com|1", "b.com|2", "b.com|22"} << "b.com" << "2"
                                << "Delete site c.com and its 1 substring?";
    // Deleting the only site leaves both lists and both boxes empty.
    QTest::newRow("only entry") << QStringList{"a.com"} << QStringList{"a.com|1", "a.com|2"} << "a.com"
                                << QStringList() << QStringList() << QString() << ""
                                << "Delete site a.com and its 2 substrings?";
    // When there are no substrings to lose, the question does not mention them at all.
    QTest::newRow("site without substrings") << QStringList{"a.com", "b.com"} << QStringList{"a.com|1"} << "b.com"
                                             << QStringList{"a.com"} << QStringList{"a.com|1"} << "a.com" << "1"
                                             << "Delete site b.com?";
    // Sites that differ only in letter case are separate entries: each keeps its own row
    // and its own substrings.
    QTest::newRow("another site differs only in case")
        << QStringList{"example.com", "Example.com"} << QStringList{"example.com|x", "Example.com|y", "EXAMPLE.com|z"}
        << "Example.com" << QStringList{"example.com"} << QStringList{"EXAMPLE.com|z", "example.com|x"}
        << "example.com" << "x" << "Delete site Example.com and its 1 substring?";
}

// Deleting a site must remove its row and all of its substrings and nothing else. In the row where
// sites differ only in case, "EXAMPLE.com|z" belongs to neither listed site, so the question does
// not count it and it stays in the file.
void TestFrmFilters::deleteUrl()
{
    QFETCH(QStringList, sites);
    QFETCH(QStringList, subs);
    QFETCH(QString, site);
    QFETCH(QStringList, storedSites);
    QFETCH(QStringList, storedSubs);
    QFETCH(QString, selectedUrl);
    QFETCH(QString, newSub);
    QFETCH(QString, question);

    open(sites, subs);
    clickEntry(lstUrls(), site);
    m_dialogs->yesNoAnswers = {true};
    click(button("cmdRemoveUrl"));

    QCOMPARE(m_dialogs->questions, QStringList{question});
    // The question must offer No as its default, so that pressing Enter without reading does not
    // delete anything.
    QCOMPARE(m_dialogs->questionDefaults, QList<Dialogs::Answer>{Dialogs::Answer::No});

    QCOMPARE(m_db->sites(), storedSites);
    QCOMPARE(m_db->subs(), storedSubs);
    QStringList listed = storedSites;
    // Comparing without case is enough because none of these rows leaves two sites that differ
    // only in case; such a pair would need a second rule, as in actsOnRowShown().
    std::sort(listed.begin(), listed.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    QCOMPARE(entries(lstUrls()), listed);
    QCOMPARE(selected(lstUrls()), selectedUrl);
    QCOMPARE(txtNewUrl()->text(), selectedUrl.isNull() ? QString("") : selectedUrl);
    QCOMPARE(txtNewSub()->text(), newSub);
    if (selectedUrl.isNull())
        QCOMPARE(lstSubs()->count(), 0);
    QVERIFY(m_dialogs->messages.isEmpty());
    // The focus goes to the list rather than to the box, unlike after adding or replacing a site.
    QCOMPARE(m_dlg->focusWidget(), lstUrls());
}

// No, the answer Enter gives, leaves the site, its substrings and the lists as they were.
void TestFrmFilters::deleteUrlAnsweredNo()
{
    const QStringList sites{"a.com", "b.com"};
    const QStringList subs{"a.com|1", "b.com|2", "b.com|22"};
    open(sites, subs);
    clickEntry(lstUrls(), "b.com");
    // Picks the second substring on purpose: a dialog that refilled its list after the No would be
    // back on the first one, "2".
    clickEntry(lstSubs(), "22");
    // No answer has been queued for this question, and everything below expects the outcome of a
    // No.
    click(button("cmdRemoveUrl"));

    QCOMPARE(m_dialogs->questions, QStringList{"Delete site b.com and its 2 substrings?"});
    QCOMPARE(m_db->sites(), sites);
    QCOMPARE(m_db->subs(), subs);
    QCOMPARE(entries(lstUrls()), sites);
    QCOMPARE(selected(lstUrls()), QString("b.com"));
    QCOMPARE(entries(lstSubs()), QStringList({"2", "22"}));
    QCOMPARE(selected(lstSubs()), QString("22"));
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestFrmFilters::clickOnSelectedEntryCopiesIt_data()
{
    QTest::addColumn<QString>("listName");
    QTest::addColumn<QString>("entry");

    QTest::newRow("site") << "lstUrls" << "a.com";
    QTest::newRow("substring") << "lstSubs" << "ads";
}

// The box was edited after the entry was selected; a click on that same entry,
// which changes no selection, brings the entry back into the box.
void TestFrmFilters::clickOnSelectedEntryCopiesIt()
{
    QFETCH(QString, listName);
    QFETCH(QString, entry);

    open({"a.com", "b.com"}, {"a.com|ads", "a.com|pop"});
    const bool sites = listName == "lstUrls";
    QListWidget* list = sites ? lstUrls() : lstSubs();
    QLineEdit* box = sites ? txtNewUrl() : txtNewSub();
    // Opening has already selected a.com and ads, so the entry under test is the selected one
    // before any click.
    QCOMPARE(selected(list), entry);
    type(box, "edited");
    // The count must stay 0, which shows that the text gets back into the box by way of the click
    // itself and not through a change of selection.
    QSignalSpy selections(list, &QListWidget::itemSelectionChanged);
    clickEntry(list, entry);
    QCOMPARE(selections.count(), 0);
    QCOMPARE(box->text(), entry);
    // The other list and box are left as they were.
    QCOMPARE(entries(lstSubs()), QStringList({"ads", "pop"}));
    // Clicking in one list must not touch the other box, which still holds the text from opening.
    QCOMPARE(sites ? txtNewSub()->text() : txtNewUrl()->text(), sites ? QString("ads") : QString("a.com"));
    QCOMPARE(m_db->sites(), QStringList({"a.com", "b.com"}));
    QVERIFY(m_dialogs->messages.isEmpty());
}

void TestFrmFilters::deleteSub_data()
{
    QTest::addColumn<QStringList>("subs");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("selectedSub");

    // a.com is the site selected.
    QTest::newRow("last entry") << QStringList{"a.com|1", "a.com|3", "a.com|2"} << "3"
                                << QStringList{"a.com|1", "a.com|2"} << "2";
    // The entry that moves up into the first place, 2, becomes the selected one.
    QTest::newRow("first entry") << QStringList{"a.com|1", "a.com|3", "a.com|2"} << "1"
                                 << QStringList{"a.com|2", "a.com|3"} << "2";
    QTest::newRow("only entry") << QStringList{"a.com|1"} << "1" << QStringList() << QString();
    // Only the row of the selected site goes, although b.com has a substring with the same text.
    QTest::newRow("kept under two sites") << QStringList{"b.com|x", "a.com|x"} << "x"
                                          << QStringList{"b.com|x"} << QString();
    // Both spellings are listed and only the clicked one is deleted, so the row has to be found
    // with regard to case.
    QTest::newRow("another differs only in case") << QStringList{"a.com|x", "a.com|X"} << "X"
                                                  << QStringList{"a.com|x"} << "x";
}

void TestFrmFilters::deleteSub()
{
    QFETCH(QStringList, subs);
    QFETCH(QString, sub);
    QFETCH(QStringList, stored);
    QFETCH(QString, selectedSub);

    open({"a.com", "b.com"}, subs);
    clickEntry(lstSubs(), sub);
    // No answer is queued beforehand, whereas deleteUrl() has to queue a Yes for its question.
    click(button("cmdRemoveSub"));

    QCOMPARE(m_db->subs(), stored);
    QCOMPARE(selected(lstSubs()), selectedSub);
    // The box follows the new selection and is empty when the last substring has gone.
    QCOMPARE(txtNewSub()->text(), selectedSub.isNull() ? QString("") : selectedSub);
    QCOMPARE(selected(lstUrls()), QString("a.com"));
    QVERIFY(m_dialogs->messages.isEmpty());
    QCOMPARE(m_dlg->focusWidget(), lstSubs());
}

void TestFrmFilters::actsOnRowShown_data()
{
    QTest::addColumn<QStringList>("sites");
    QTest::addColumn<QStringList>("subs");
    QTest::addColumn<QString>("site");        // the listed entry clicked
    QTest::addColumn<QStringList>("subList"); // what the list shows for it
    QTest::addColumn<QString>("sub");         // the listed substring clicked; null: none
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("typed");       // for the Replace buttons
    QTest::addColumn<QStringList>("storedSites");
    QTest::addColumn<QStringList>("storedSubs");

    // A key stored with blanks around it is listed trimmed; another site's key differs
    // from it only in letter case.
    const QStringList spaced{" Example.com", "example.com"};
    const QStringList spacedSubs{" Example.com|a", "example.com|b", " Example.com|x", "example.com|x"};
    // The same pair without blanks. Both sites have an x, so an action on the wrong site shows up
    // in the stored rows.
    const QStringList cased{"Example.com", "example.com"};
    const QStringList casedSubs{"Example.com|a", "example.com|b", "Example.com|x", "example.com|x"};

    QTest::newRow("delete key stored with a blank")
        << spaced << spacedSubs << "Example.com" << QStringList{"a", "x"} << QString() << "cmdRemoveUrl" << QString()
        << QStringList{"example.com"} << QStringList{"example.com|b", "example.com|x"};
    // Trimmed and without case both keys read the same, yet only the row with the blanks and its p
    // may go; A.COM keeps q.
    QTest::newRow("delete key stored with blanks both sides")
        << QStringList{"  a.com  ", "A.COM"} << QStringList{"  a.com  |p", "A.COM|q"} << "a.com" << QStringList{"p"}
        << QString() << "cmdRemoveUrl" << QString() << QStringList{"A.COM"} << QStringList{"A.COM|q"};
    QTest::newRow("delete key differing only in case")
        << cased << casedSubs << "Example.com" << QStringList{"a", "x"} << QString() << "cmdRemoveUrl" << QString()
        << QStringList{"example.com"} << QStringList{"example.com|b", "example.com|x"};
    // The counterpart of the row before it: whichever spelling is clicked, the other one keeps its
    // site row and its substrings.
    QTest::newRow("delete the other case")
        << cased << casedSubs << "example.com" << QStringList{"b", "x"} << QString() << "cmdRemoveUrl" << QString()
        << QStringList{"Example.com"} << QStringList{"Example.com|a", "Example.com|x"};
    // The site row and both substrings move to the new key, which also does away with the blank in
    // the old one; example.com's b and x stay.
    QTest::newRow("replace key stored with a blank")
        << spaced << spacedSubs << "Example.com" << QStringList{"a", "x"} << QString() << "cmdReplaceUrl" << "new.org"
        << QStringList{"example.com", "new.org"}
        << QStringList{"example.com|b", "example.com|x", "new.org|a", "new.org|x"};
    QTest::newRow("replace key differing only in case, typed with blanks")
        << cased << casedSubs << "Example.com" << QStringList{"a", "x"} << QString() << "cmdReplaceUrl" << "  new.org "
        << QStringList{"example.com", "new.org"}
        << QStringList{"example.com|b", "example.com|x", "new.org|a", "new.org|x"};
    // Taking away a substring leaves the site's key as it is, blank included: " Example.com" still
    // holds a.
    QTest::newRow("delete substring of a key stored with a blank")
        << spaced << spacedSubs << "Example.com" << QStringList{"a", "x"} << "x" << "cmdRemoveSub" << QString()
        << spaced << QStringList{" Example.com|a", "example.com|b", "example.com|x"};
    QTest::newRow("delete substring of a key differing only in case")
        << cased << casedSubs << "example.com" << QStringList{"b", "x"} << "x" << "cmdRemoveSub" << QString()
        << cased << QStringList{"Example.com|a", "Example.com|x", "example.com|b"};
    // Three substrings that differ only in blanks or case are three entries. The one with blanks
    // is listed first, because a blank sorts before letters.
    QTest::newRow("delete substring stored with blanks")
        << QStringList{"a.com"} << QStringList{"a.com| ads ", "a.com|ADS", "a.com|ads"} << "a.com"
        << QStringList{" ads ", "ADS", "ads"} << " ads " << "cmdRemoveSub" << QString()
        << QStringList{"a.com"} << QStringList{"a.com|ADS", "a.com|ads"};
    QTest::newRow("delete substring differing only in case")
        << QStringList{"a.com"} << QStringList{"a.com|ads", "a.com|ADS"} << "a.com" << QStringList{"ADS", "ads"}
        << "ADS" << "cmdRemoveSub" << QString() << QStringList{"a.com"} << QStringList{"a.com|ads"};
    // The new substring is filed under the key as stored, " Example.com" with its blank. Under the
    // trimmed key it would no longer belong to the same rows as a.
    QTest::newRow("replace substring of a key stored with a blank")
        << spaced << spacedSubs << "Example.com" << QStringList{"a", "x"} << "x" << "cmdReplaceSub" << "y"
        << spaced << QStringList{" Example.com|a", " Example.com|y", "example.com|b", "example.com|x"};
    // The typed text is trimmed before it is stored, even when the substring it replaces had
    // blanks around it.
    QTest::newRow("replace substring stored with blanks, typed with blanks")
        << QStringList{"a.com"} << QStringList{"a.com| ads ", "a.com|ADS"} << "a.com" << QStringList{" ads ", "ADS"}
        << " ads " << "cmdReplaceSub" << "  pop " << QStringList{"a.com"} << QStringList{"a.com|ADS", "a.com|pop"};
    QTest::newRow("replace substring differing only in case")
        << QStringList{"a.com"} << QStringList{"a.com|ads", "a.com|ADS"} << "a.com" << QStringList{"ADS", "ads"}
        << "ADS" << "cmdReplaceSub" << "pop" << QStringList{"a.com"} << QStringList{"a.com|ads", "a.com|pop"};
}

// Each action changes the stored row the clicked entry came from and no other.
void TestFrmFilters::actsOnRowShown()
{
    QFETCH(QStringList, sites);
    QFETCH(QStringList, subs);
    QFETCH(QString, site);
    QFETCH(QStringList, subList);
    QFETCH(QString, sub);
    QFETCH(QString, buttonName);
    QFETCH(QString, typed);
    QFETCH(QStringList, storedSites);
    QFETCH(QStringList, storedSubs);

    open(sites, subs);
    clickEntry(lstUrls(), site);
    // Confirms that the site shows its own substrings before anything is changed; if not, the
    // checks after the click would say little.
    QCOMPARE(entries(lstSubs()), subList);
    if (!sub.isNull())
        clickEntry(lstSubs(), sub);
    // The typing comes after the clicks, because selecting an entry copies it into its box and
    // would overwrite the typed text.
    if (buttonName == "cmdReplaceUrl")
        type(txtNewUrl(), typed);
    if (buttonName == "cmdReplaceSub")
        type(txtNewSub(), typed);
    if (buttonName == "cmdRemoveUrl")
        m_dialogs->yesNoAnswers = {true};
    click(button(qPrintable(buttonName)));

    QCOMPARE(m_db->sites(), storedSites);
    QCOMPARE(m_db->subs(), storedSubs);
    QCOMPARE(shown(*m_dialogs), QStringList());
    // The lists still show what the store holds.
    QStringList listed;
    // The list shows keys trimmed while storedSites holds them as stored, so they are trimmed
    // before the comparison.
    for (const QString& key : std::as_const(storedSites))
        listed << key.trimmed();
    // Some rows leave both Example.com and example.com, so ties without case are settled by plain
    // order, which puts the capital first.
    std::sort(listed.begin(), listed.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    QCOMPARE(entries(lstUrls()), listed);
}

void TestFrmFilters::corruptionReported_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("urlList");
    QTest::addColumn<QStringList>("subList");
    QTest::addColumn<QStringList>("storedSites");
    QTest::addColumn<QStringList>("storedSubs");

    // a.com (ads, pop) and b.com are listed, a.com and ads selected; then the rows of
    // a.com and ads disappear from the file behind the dialog's back.
    const QString urlGone = QStringLiteral("Possible corruption of database in deleting url string");
    const QString subGone = QStringLiteral("Possible corruption of database in deleting filter string");
    // The site's own row has already gone, yet its remaining substring, pop, must still be deleted
    // along with it.
    QTest::newRow("delete Url") << "cmdRemoveUrl" << urlGone << QStringList{"b.com"} << QStringList()
                                << QStringList{"b.com"} << QStringList();
    // The replacement is carried through: new.org is stored and pop moves over to it. The vanished
    // ads is not brought back.
    QTest::newRow("replace Url") << "cmdReplaceUrl" << urlGone << QStringList{"b.com", "new.org"}
                                 << QStringList{"pop"} << QStringList{"b.com", "new.org"}
                                 << QStringList{"new.org|pop"};
    // The site list still shows a.com although its row is gone from the file: the action deals
    // with the substring, and the message names only the filter string.
    QTest::newRow("delete substring") << "cmdRemoveSub" << subGone << QStringList{"a.com", "b.com"}
                                      << QStringList{"pop"} << QStringList{"b.com"}
                                      << QStringList{"a.com|pop"};
    // The new substring is stored under a.com even though the site's row no longer exists.
    QTest::newRow("replace substring") << "cmdReplaceSub" << subGone << QStringList{"a.com", "b.com"}
                                       << QStringList{"new", "pop"} << QStringList{"b.com"}
                                       << QStringList{"a.com|new", "a.com|pop"};
}

void TestFrmFilters::corruptionReported()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, message);
    QFETCH(QStringList, urlList);
    QFETCH(QStringList, subList);
    QFETCH(QStringList, storedSites);
    QFETCH(QStringList, storedSubs);

    open({"a.com", "b.com"}, {"a.com|ads", "a.com|pop"});
    QCOMPARE(selected(lstUrls()), QString("a.com"));
    QCOMPARE(selected(lstSubs()), QString("ads"));
    // The rows are deleted through m_db's own record sets after the dialog has filled its lists,
    // so the lists still show entries the file no longer has.
    QVERIFY(m_db->deleteSite("a.com"));
    QVERIFY(m_db->deleteSub("a.com", "ads"));
    if (buttonName == "cmdReplaceUrl")
        type(txtNewUrl(), "new.org");
    if (buttonName == "cmdReplaceSub")
        type(txtNewSub(), "new");
    // Deleting a site asks first, and without a Yes the action would never come to the missing
    // row.
    if (buttonName == "cmdRemoveUrl")
        m_dialogs->yesNoAnswers = {true};
    click(button(qPrintable(buttonName)));

    QCOMPARE(m_dialogs->messageTexts(), QStringList{message});
    QCOMPARE(m_dialogs->messages.first().title, QString("Quorvel"));
    QCOMPARE(m_dialogs->messages.first().icon, Dialogs::Icon::Warning);
    // The action goes on: the entry is gone from the list whatever the file held.
    QCOMPARE(entries(lstUrls()), urlList);
    QCOMPARE(entries(lstSubs()), subList);
    QCOMPARE(m_db->sites(), storedSites);
    QCOMPARE(m_db->subs(), storedSubs);
}

void TestFrmFilters::displayCurrentUrl_data()
{
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QString>("siteKey");

    // The host is kept in the case it was written, while the scheme, the port and the path are
    // dropped.
    QTest::newRow("http with port and path") << "http://Example.com:8080/a/b.html" << "Example.com";
    QTest::newRow("https") << "https://secure.example.org/x?y=1" << "secure.example.org";
    // Pages that are not on a web host give an empty key, and so do the two rows below, even where
    // text follows the "//".
    QTest::newRow("local page") << "file:///home/me/startup.htm" << "";
    QTest::newRow("no page") << "" << "";
    QTest::newRow("browser's own page") << "Webster://history" << "";
}

void TestFrmFilters::displayCurrentUrl()
{
    QFETCH(QString, pageUrl);
    QFETCH(QString, siteKey);

    open({"a.com"});
    // Left in the box on purpose: pressing the button must replace it, also when the page has no
    // site key and the box ends up empty.
    type(txtNewUrl(), "typed before");
    m_pageUrl = pageUrl;
    // Moves the focus away from the box, so that finding it there afterwards shows that the
    // button's action brought it back.
    button("cmdOk")->setFocus();
    // The two blanks before "url" are part of the caption.
    QCOMPARE(button("Command1")->text(), QString("Display current  url"));
    click(button("Command1"));

    QCOMPARE(txtNewUrl()->text(), siteKey);
    QCOMPARE(m_dlg->focusWidget(), txtNewUrl());
    // The button only fills the box; storing the key still takes Add.
    QCOMPARE(m_db->sites(), QStringList{"a.com"});
}

void TestFrmFilters::tabOrder()
{
    open({"a.com"}, {"a.com|x"});
    // The first name closes the list again: twelve moves over twelve controls must come back to
    // txtNewUrl.
    const QStringList expected{"txtNewUrl", "txtNewSub", "cmdRemoveUrl", "cmdReplaceUrl",
                               "Command1",  "cmdAddNewUrl", "cmdRemoveSub", "cmdReplaceSub",
                               "cmdAddNewSub", "lstUrls", "lstSubs", "cmdOk", "txtNewUrl"};
    txtNewUrl()->setFocus();
    QStringList visited{m_dlg->focusWidget()->objectName()};
    for (int i = 1; i < expected.size(); ++i) {
        FocusChain::moveToNext(m_dlg->focusWidget());
        visited << m_dlg->focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
}

void TestFrmFilters::okEndsModalShowing()
{
    open({"a.com"});
    // open() showed the dialog without blocking, so it is hidden before exec() shows it as a modal
    // one.
    m_dlg->hide();
    QLineEdit addressBox;
    addressBox.show();
    m_dlg->setReturnFocus(&addressBox);

    // Runs once exec() has started its event loop. The Return in the box must add b.com and leave
    // the dialog open; the Return on cmdOk is what ends exec().
    QTimer::singleShot(0, m_dlg.get(), [&] {
        type(txtNewUrl(), "b.com");
        QTest::keyClick(txtNewUrl(), Qt::Key_Return);
        button("cmdOk")->setFocus();
        QTest::keyClick(button("cmdOk"), Qt::Key_Return);
    });
    m_dlg->exec();

    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(m_db->sites(), QStringList({"a.com", "b.com"}));
    // Shows that the closing dialog gave the focus back to the widget named in setReturnFocus().
    QCOMPARE(addressBox.focusWidget(), &addressBox);
}

void TestFrmFilters::placedAtTopCentre()
{
    open();
    const QRect screen = m_dlg->screen()->geometry();
    // The dialog sits at the top edge of its screen and is centred across it. On a screen 1024
    // wide starting at 0, a dialog 600 wide has x = 212.
    QCOMPARE(m_dlg->y(), screen.y());
    QCOMPARE(m_dlg->x(), screen.x() + (screen.width() - m_dlg->width()) / 2);
    QCOMPARE(m_dlg->windowTitle(), QString("Create filters"));
}

void TestFrmFilters::storeFailureKeepsInput()
{
    open({"a.com"}, {"a.com|ads"});
    // With the table renamed the store cannot write the row, but no data is lost, and renaming it
    // back ends the failure.
    QVERIFY(m_db->execute("ALTER TABLE url RENAME TO url_gone"));
    type(txtNewUrl(), "new.org");
    click(button("cmdAddNewUrl"));

    QCOMPARE(m_dialogs->messages.size(), 1);
    QVERIFY2(m_dialogs->messages.first().text.startsWith("Cannot store the Url: "),
             qPrintable(m_dialogs->messages.first().text));
    QCOMPARE(txtNewUrl()->text(), QString("new.org"));
    QVERIFY(m_dlg->isVisible());

    // Once the table is back, the same text is stored.
    QVERIFY(m_db->execute("ALTER TABLE url_gone RENAME TO url"));
    // The text is not typed again: what the failed attempt left in the box is what gets stored.
    click(button("cmdAddNewUrl"));
    QCOMPARE(m_db->sites(), QStringList({"a.com", "new.org"}));
    QCOMPARE(entries(lstUrls()), QStringList({"a.com", "new.org"}));
}

// A file that cannot be written: each change is refused with one message saying
// why, and the lists keep showing what the file holds.
void TestFrmFilters::readOnlyStoreRefusesEachChange()
{
    // The row is seeded before the file is closed to writing, so there is something to delete and
    // to compare with.
    open({"a.com"}, {"a.com|ads"}, true);
    type(txtNewUrl(), "new.org");
    click(button("cmdAddNewUrl"));
    // Opening selected a.com and ads, so both Remove buttons have an entry to work on without a
    // click in the lists.
    click(button("cmdRemoveSub"));
    // The Yes is needed for the deletion to get as far as the store; after a No there would be no
    // third message.
    m_dialogs->yesNoAnswers = {true};
    click(button("cmdRemoveUrl"));

    const QString why = QStringLiteral(": The settings database ") + m_db->path() + QStringLiteral(" cannot be written");
    const QStringList actions{"Cannot store the Url", "Cannot delete the substring", "Cannot delete the Url"};
    QCOMPARE(m_dialogs->messages.size(), actions.size());
    // Only the beginning is compared, because the message may go on after "cannot be written". The
    // order of the texts is the order of the three clicks.
    for (int i = 0; i < actions.size(); ++i)
        QVERIFY2(m_dialogs->messages.at(i).text.startsWith(actions.at(i) + why), qPrintable(m_dialogs->messages.at(i).text));
    // A refused deletion must not remove the entry from the list, or the screen and the file would
    // disagree.
    QCOMPARE(entries(lstUrls()), QStringList{"a.com"});
    QCOMPARE(entries(lstSubs()), QStringList{"ads"});
    QCOMPARE(m_db->sites(), QStringList{"a.com"});
    QCOMPARE(m_db->subs(), QStringList{"a.com|ads"});
    QVERIFY(m_dlg->isVisible());
}

// Supplies main() with the QApplication that the widgets need; the .moc include that follows
// carries the meta-object code for the class declared above.
QTEST_MAIN(TestFrmFilters)
#include "tst_frmfilters.moc"
