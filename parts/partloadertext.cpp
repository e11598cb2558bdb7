/*
 * Turns sizes and outcomes of loads into the short words of a summary. notStoredText asks
 * shortReason for the word of each result not stored and groups equal words into one line, while
 * sizeText stands on its own. They work on their arguments alone, so no order of calls is needed.
 */
#include "partloader.h"

// The words PartLoader's results are told in: sizes, reasons, the line of a page's parts
// not stored.

QString PartLoader::sizeText(qint64 bytes)
{
    constexpr qint64 kKilo = 1024;
    constexpr qint64 kMega = kKilo * 1024;
    constexpr qint64 kGiga = kMega * 1024;
    if (bytes < kKilo)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    // Adding half a KB before the division rounds to the nearest: 1536 bytes give "2 KB". The unit
    // is chosen before rounding, so 1048575 bytes read "1024 KB".
    if (bytes < kMega)
        return QStringLiteral("%1 KB").arg((bytes + kKilo / 2) / kKilo);
    if (bytes < kGiga)
        return QStringLiteral("%1 MB").arg(double(bytes) / double(kMega), 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / double(kGiga), 0, 'f', 1);
}

QString PartLoader::shortReason(const Result& result)
{
    switch (result.outcome) {
    case Outcome::Stored:
        return QString();
    case Outcome::Refused:
        return QStringLiteral("not http");
    case Outcome::ServerError:
        return result.status > 0 ? QString::number(result.status) : QStringLiteral("server error");
    case Outcome::Unreachable:
        return QStringLiteral("unreachable");
    case Outcome::TimedOut:
        return QStringLiteral("time-out");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::NotWritten:
        return QStringLiteral("not written");
    case Outcome::PastFileLimit:
        return QStringLiteral("too large");
    case Outcome::PastPageBudget:
        return QStringLiteral("past the page's budget");
    case Outcome::PastCountLimit:
        return QStringLiteral("past the count limit");
    case Outcome::PastJobBudget:
        return QStringLiteral("past the job's budget");
    }
    // Reached only by a value that is none of the enumerators.
    return QStringLiteral("failed");
}

QString PartLoader::notStoredText(const QList<Result>& results)
{
    // Distinct reasons are few but for status numbers: the line stays short whatever came.
    constexpr qsizetype kMaxReasons = 8;
    QList<QString> reasons;
    QHash<QString, int> counts;
    int notStored = 0;
    for (const Result& r : results) {
        if (r.isStored())
            continue;
        ++notStored;
        const QString reason = shortReason(r);
        // The hash keeps no order, so the list does. The test must come before the increment,
        // which inserts the reason: 404, time-out, 404 give "3 not stored: 404 (2), time-out (1)".
        if (!counts.contains(reason))
            reasons.append(reason);
        ++counts[reason];
    }
    if (notStored == 0)
        return QString();
    QStringList shown;
    for (qsizetype i = 0; i < reasons.size() && i < kMaxReasons; ++i)
        shown.append(QStringLiteral("%1 (%2)").arg(reasons.at(i)).arg(counts.value(reasons.at(i))));
    // Parts whose reason is cut off here still count in the leading number.
    if (reasons.size() > kMaxReasons)
        shown.append(QStringLiteral("..."));
    return QStringLiteral("%1 not stored: %2").arg(notStored).arg(shown.join(QStringLiteral(", ")));
}
