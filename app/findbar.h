#pragma once

#include <QList>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTextEdit;
class QToolButton;

// The find bar under the toolbar: a field, the count of matches ("3 of 12", "No matches"),
// and buttons for the next and previous match and to close. Every match in the view is
// highlighted, the current one selected and scrolled to. Matching ignores letter case and
// costs time linear in the text; the page's text is read again when it changes.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    // The most matches highlighted at once; more are counted, and the current one is
    // always shown.
    static constexpr int kMaxHighlighted = 2000;
    // The longest text looked for.
    static constexpr int kMaxNeedle = 256;

    // Finds in view, which stays the caller's.
    explicit FindBar(QTextEdit* view, QWidget* parent = nullptr);

    // Shows the bar with the field's text selected, keyboard in the field (Ctrl+F).
    void open();
    // Hides the bar and drops the highlights; the keyboard goes to the view (Escape).
    void close();
    // The next and previous match, round past the end (F3, Shift+F3, Enter, Shift+Enter);
    // while the bar is closed or empty, they open it (at the first match of what it held).
    void findNext();
    void findPrevious();

    QLineEdit* field() const { return m_field; }
    QLabel* countLabel() const { return m_count; }
    // The starts of every match, in the view's character positions, and which is current
    // (-1 when none).
    const QList<int>& matches() const { return m_matches; }
    int current() const { return m_current; }
    int needleLength() const { return m_needleLength; }

    // Every start of needle in text, letter case ignored: one pass over text (Knuth, Morris
    // and Pratt), however often the needle's beginning repeats.
    static QList<int> findAll(const QString& text, const QString& needle);

Q_SIGNALS:
    // The bar was shown or hidden; the window lays itself out again.
    void shownChanged(bool shown);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Finds the field's text anew; the current match stays the first at or after from.
    void search(int from);
    void step(int by);
    void showMatches();

    QTextEdit* m_view;
    QLineEdit* m_field = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_close = nullptr;
    QTimer m_reread;
    QList<int> m_matches;
    int m_current = -1;
    int m_needleLength = 0;
};
