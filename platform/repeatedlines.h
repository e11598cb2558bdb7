#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Bounds log lines of one kind that repeat for many files (pages that cannot be indexed,
// parts that cannot be rewritten): the first few of a kind are shown, the rest only
// counted, and one line per kind then says how many were left out, so that a folder of a
// million bad files gives a readable log rather than a million lines.
class RepeatedLines
{
public:
    static constexpr qsizetype kDefaultMax = 100;

    explicit RepeatedLines(qsizetype maxOfAKind = kDefaultMax)
        : m_max(maxOfAKind)
    {
    }

    // True when the next line of kind (any fixed text naming it) is to be shown; past
    // the bound false, and the line is counted.
    bool admit(const QString& kind);
    // "… and N more like this" for each kind that went past its bound, in the order they
    // did; the counts start again after it.
    QStringList endings();
    // The closing line for count lines left out.
    static QString moreLine(qsizetype count);

private:
    qsizetype m_max;
    QHash<QString, qsizetype> m_seen; // lines of each kind so far
    QList<QString> m_past;            // kinds past the bound, in the order they went past
};
