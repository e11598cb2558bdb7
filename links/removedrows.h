#pragma once

#include <vector>

#include <QList>
#include <QPair>
#include <QStringList>

// The links list's undo of removals: each removal keeps the rows it took out with their
// places, so that undo puts the last one back where the rows were. Logic of the links
// window that needs no window; linear in the list's length.
class RemovedRows
{
public:
    // Removals kept for undo; an older one is let go.
    static constexpr int kMaxSteps = 20;

    // rows without those selected (selected has one flag per row); the removal is kept.
    // Nothing is kept when nothing is selected.
    QStringList remove(const QStringList& rows, const std::vector<bool>& selected);
    bool canUndo() const { return !m_steps.isEmpty(); }
    // rows (the list as the last removal left it) with that removal's rows put back in
    // their places; the removal is let go. rows unchanged when there is nothing to undo.
    QStringList undo(const QStringList& rows);
    // A new list: the removals from the earlier one no longer apply.
    void clear() { m_steps.clear(); }

private:
    using Step = QList<QPair<qsizetype, QString>>; // each removed row, by its place before, in order
    QList<Step> m_steps;
};
