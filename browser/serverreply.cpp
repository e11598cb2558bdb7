/*
 * Turns the status text found in a reply's header into a short reason by trying one pattern per
 * table row, in table order.
 */
#include "serverreply.h"

#include <QList>
#include <QRegularExpression>

namespace {

struct ReplyRow {
    const char* code;
    const char* reason;
};

// Row order settles ties: a header holding "HTTP/1.1 503" and then "HTTP/1.1 404" gives "Page not
// found", because the 404 row is tried first.
const ReplyRow kRows[] = {
    {"204", "Page has no content"},   {"400", "Bad request"},     {"401", "Unauthorized"},
    {"403", "Forbidden"},             {"404", "Page not found"},  {"500", "Internal server error"},
    {"501", "Not implemented"},       {"502", "Bad gateway"},     {"503", "Service unavailable"},
    // Not stored as if it were the page, by the fetcher or a scan.
    {"429", "Too many requests"},
};

} // namespace

QString ServerErrorReason(const QString& header)
{
    // Any version: "HTTP/1.0 404", "HTTP/1.1 404", "HTTP/2 404".
    static const QList<QRegularExpression> statuses = [] {
        // Built once, on the first call, and kept in row order, since the index of the matching
        // pattern picks the reason out of kRows.
        QList<QRegularExpression> list;
        for (const ReplyRow& row : kRows)
            list << QRegularExpression(QStringLiteral("HTTP/[0-9]+(\\.[0-9]+)? %1").arg(QLatin1String(row.code)),
                                       QRegularExpression::CaseInsensitiveOption);
        return list;
    }();
    if (header.isEmpty())
        return QString();
    for (qsizetype k = 0; k < statuses.size(); ++k) {
        if (statuses.at(k).match(header).hasMatch())
            return QLatin1String(kRows[k].reason);
    }
    return QString();
}
