/*
 * Takes selected rows out of a list and later merges them back, newest removal first; each undo
 * relies on the list being as that removal left it.
 */
#include "removedrows.h"

QStringList RemovedRows::remove(const QStringList& rows, const std::vector<bool>& selected)
{
    QStringList kept;
    Step step;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Rows beyond the end of a shorter selected are kept.
        if (size_t(i) < selected.size() && selected[size_t(i)])
            step.append({i, rows.at(i)});
        else
            kept.append(rows.at(i));
    }
    if (step.isEmpty())
        return rows;
    if (m_steps.size() == kMaxSteps)
        m_steps.removeFirst();
    m_steps.append(std::move(step));
    return kept;
}

QStringList RemovedRows::undo(const QStringList& rows)
{
    if (m_steps.isEmpty())
        return rows;
    const Step step = m_steps.takeLast();
    QStringList all;
    all.reserve(rows.size() + step.size());
    qsizetype next = 0; // the next row of rows to place
    // Places ascend, so one pass merges: with A, C left and B, D stored at 1 and 3, all grows A,
    // B, C, D.
    for (const auto& [place, row] : step) {
        // The rows that were before this one, then the row itself.
        while (all.size() < place && next < rows.size())
            all.append(rows.at(next++));
        all.append(row);
    }
    while (next < rows.size())
        all.append(rows.at(next++));
    return all;
}
