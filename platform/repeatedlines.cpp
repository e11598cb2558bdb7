/*
 * Counts repeated log lines per kind, lets the first few through and later sums up the rest.
 */
#include "repeatedlines.h"

bool RepeatedLines::admit(const QString& kind)
{
    qsizetype& seen = m_seen[kind];
    ++seen;
    if (seen <= m_max)
        return true;
    // Equality, not greater-than, so a kind is listed once however often it repeats.
    if (seen == m_max + 1)
        m_past.append(kind);
    return false;
}

QStringList RepeatedLines::endings()
{
    QStringList lines;
    for (const QString& kind : std::as_const(m_past))
        lines.append(moreLine(m_seen.value(kind) - m_max));
    m_seen.clear();
    m_past.clear();
    return lines;
}

QString RepeatedLines::moreLine(qsizetype count)
{
    return QStringLiteral("\u2026 and %1 more like this").arg(count);
}
