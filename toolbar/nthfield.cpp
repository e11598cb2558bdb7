#include "nthfield.h"

int NthFieldStart(const QString& text, int n, const QString& separator)
{
    if (n <= 0)
        return -1;
    const qsizetype sepLength = separator.size();
    if (sepLength == 0) // nothing to split at: the whole text is the one field
        return n == 1 ? 1 : int(text.size()) + 1;

    // Walks the text once; offset is what lies before the part still to look at.
    qsizetype offset = 0;
    for (;;) {
        const qsizetype p = text.indexOf(separator, offset) - offset + 1; // 1-based in the rest; 0 none
        if (p == 1) {
            offset += sepLength; // an empty field: skipped, not counted
            continue;
        }
        if (n == 1)
            return int(offset) + 1;
        if (p > 0) {
            offset += p + sepLength - 1;
            --n;
            continue;
        }
        return int(text.size()) + 1;
    }
}

QString GetNthField(const QString& text, int n, const QString& separator)
{
    if (n <= 0)
        return QString();
    const int start = NthFieldStart(text, n, separator);
    const QString rest = start >= 1 && start <= text.size() ? text.mid(start - 1) : QString();
    const qsizetype end = separator.isEmpty() ? -1 : rest.indexOf(separator);
    return end >= 0 ? rest.left(end) : rest;
}
