/*
 * Searches the text of a page view for what is typed in a small bar, counts the matches and marks
 * them in the view. Typing, opening the bar and changes to the page lead to search(), which
 * rebuilds the list of match starts and picks a current one; step() only moves the current index
 * through that list. Both end in showMatches(), which draws the count, the highlights and the
 * selection from the same shared state. m_current is an index into m_matches, or -1 for none, so
 * the two must be replaced together.
 */
#include "findbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QToolButton>

namespace {

const QColor kMatch(0xFF, 0xF0, 0x66);
const QColor kCurrentMatch(0xFF, 0x96, 0x32);

// Each UTF-16 unit folded on its own, so that positions carry over to text unchanged (a
// whole-string fold may turn one letter into two).
QString folded(const QString& text)
{
    // The result has as many units as text. Surrogate halves fold to themselves, so letters stored
    // as a pair match only in the same case.
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(char16_t(QChar::toCaseFolded(char32_t(text[i].unicode()))));
    return out;
}

} // namespace

FindBar::FindBar(QTextEdit* view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("findBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel(QStringLiteral("Find:"), this);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("txtFind"));
    m_field->setMaxLength(kMaxNeedle);
    m_previous = new QToolButton(this);
    m_previous->setText(QStringLiteral("Previous"));
    m_previous->setToolTip(QStringLiteral("Previous match (Shift+F3)"));
    m_next = new QToolButton(this);
    m_next->setText(QStringLiteral("Next"));
    m_next->setToolTip(QStringLiteral("Next match (F3)"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("lblFindCount"));
    m_close = new QToolButton(this);
    m_close->setText(QStringLiteral("Close"));
    m_close->setToolTip(QStringLiteral("Close the find bar (Escape)"));
    layout->addWidget(label);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_count, 1);
    layout->addWidget(m_close);
    // The height is fixed while the bar is still hidden, so the window can read height() when it
    // makes room for it.
    setFixedHeight(sizeHint().height());
    hide();

    // Keys go to whichever child has the focus, so each child that can take it is filtered.
    for (QWidget* part : {static_cast<QWidget*>(m_field), static_cast<QWidget*>(m_previous),
                          static_cast<QWidget*>(m_next), static_cast<QWidget*>(m_close)})
        part->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, [this] { search(0); });
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_close, &QToolButton::clicked, this, &FindBar::close);
    // A new page, or more of one: the matches are read again, the current one kept near,
    // once the change is over (the document is mid-change while it tells of it) and once
    // for a burst of changes.
    m_reread.setSingleShot(true);
    // With an interval of 0 the timer fires once control is back in the event loop, and each
    // further start() merely restarts it.
    m_reread.setInterval(0);
    connect(&m_reread, &QTimer::timeout, this, [this] {
        if (!isHidden())
            search(m_current >= 0 ? m_matches[m_current] : 0);
    });
    connect(m_view, &QTextEdit::textChanged, this, [this] {
        if (!isHidden())
            m_reread.start();
    });
}

void FindBar::open()
{
    const bool wasHidden = isHidden();
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    if (wasHidden) {
        // Told before the search, so that a window laying itself out in the slot has given the
        // view its final height when the match is scrolled to.
        Q_EMIT shownChanged(true);
        search(0);
    }
}

void FindBar::close()
{
    if (isHidden())
        return;
    hide();
    // A reread still pending would have nothing to show in a closed bar.
    m_reread.stop();
    m_matches.clear();
    m_current = -1;
    m_view->setExtraSelections({});
    m_view->setFocus(Qt::OtherFocusReason);
    Q_EMIT shownChanged(false);
}

void FindBar::findNext()
{
    step(1);
}

void FindBar::findPrevious()
{
    step(-1);
}

void FindBar::step(int by)
{
    // Opening shows the first match: the step is that.
    if (isHidden() || m_field->text().isEmpty()) {
        open();
        return;
    }
    if (m_matches.isEmpty())
        return;
    const int count = int(m_matches.size());
    // Adding count keeps the left side of % from going negative. With 3 matches, forward from
    // index 2 gives (2+1+3)%3 = 0 and back from 0 gives (0-1+3)%3 = 2.
    m_current = ((m_current < 0 ? (by > 0 ? -1 : 0) : m_current) + by + count) % count;
    showMatches();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The window's Escape cancels a load; in the bar it closes the bar instead.
        if (key->key() == Qt::Key_Escape) {
            if (event->type() == QEvent::KeyPress)
                close();
            // Accepting the ShortcutOverride makes Qt send Escape on as an ordinary KeyPress
            // instead of firing a shortcut; the bar closes on that second event.
            event->accept();
            return true;
        }
        if (watched == m_field && event->type() == QEvent::KeyPress
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QList<int> FindBar::findAll(const QString& text, const QString& needle)
{
    QList<int> starts;
    if (needle.isEmpty() || needle.size() > text.size())
        return starts;
    const QString hay = folded(text);
    const QString pattern = folded(needle);
    const qsizetype m = pattern.size();
    // border[i] is the length of the longest proper prefix of pattern that also ends at i. For
    // "aabaaa" it is 0 1 0 1 2 2: at the last letter k falls from 2 to border[1] = 1, then grows
    // to 2 again.
    QList<qsizetype> border(m, 0);
    for (qsizetype i = 1, k = 0; i < m; ++i) {
        while (k > 0 && pattern[i] != pattern[k])
            k = border[k - 1];
        if (pattern[i] == pattern[k])
            ++k;
        border[i] = k;
    }
    // k counts the pattern units matched up to i. On a mismatch only k falls back, never i, which
    // keeps the pass linear.
    for (qsizetype i = 0, k = 0; i < hay.size(); ++i) {
        while (k > 0 && hay[i] != pattern[k])
            k = border[k - 1];
        if (hay[i] == pattern[k])
            ++k;
        if (k == m) {
            // i is the last unit of the match: "aa" in "aaaa" ends at 1 and 3, giving starts 0 and
            // 2.
            starts.append(int(i - m + 1));
            k = 0; // matches do not overlap, as a reader counts them
        }
    }
    return starts;
}

void FindBar::search(int from)
{
    const QString needle = m_field->text();
    m_needleLength = int(needle.size());
    // The document's plain text has one character per cursor position, so its offsets are
    // the view's.
    m_matches = findAll(m_view->document()->toPlainText(), needle);
    // Starts ascend, so the first one not below from is the nearest after it. With starts 5, 40
    // and 90, from 41 picks 90, while from 100 finds none and wraps to 5.
    m_current = -1;
    for (int i = 0; i < m_matches.size() && m_current < 0; ++i) {
        if (m_matches[i] >= from)
            m_current = i;
    }
    if (m_current < 0 && !m_matches.isEmpty())
        m_current = 0;
    showMatches();
}

void FindBar::showMatches()
{
    if (m_field->text().isEmpty())
        m_count->clear();
    else if (m_matches.isEmpty())
        m_count->setText(QStringLiteral("No matches"));
    else
        m_count->setText(QStringLiteral("%1 of %2").arg(m_current + 1).arg(m_matches.size()));

    QList<QTextEdit::ExtraSelection> selections;
    // Those near the current one first: a page of thousands still shows the part in view.
    const int first = qMax(0, m_current - kMaxHighlighted / 2);
    // With 5000 matches and index 3000 current, 2000 to 3999 are highlighted. Without matches the
    // range is empty, and the empty list set below removes old highlights.
    const int last = qMin(int(m_matches.size()), first + kMaxHighlighted);
    selections.reserve(last - first);
    for (int i = first; i < last; ++i) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(m_view->document());
        selection.cursor.setPosition(m_matches[i]);
        selection.cursor.setPosition(m_matches[i] + m_needleLength, QTextCursor::KeepAnchor);
        selection.format.setBackground(i == m_current ? kCurrentMatch : kMatch);
        selections.append(selection);
    }
    m_view->setExtraSelections(selections);
    // Without a current match the view's cursor and scroll position stay put. Moving the cursor
    // does not alter the document, so it starts no reread.
    if (m_current >= 0) {
        QTextCursor cursor(m_view->document());
        cursor.setPosition(m_matches[m_current]);
        cursor.setPosition(m_matches[m_current] + m_needleLength, QTextCursor::KeepAnchor);
        m_view->setTextCursor(cursor);
        m_view->ensureCursorVisible();
    }
}
