/*
 * Builds a text key that sorts addresses of one site next to each other: of() parses the address,
 * writes the host's labels backwards, then adds port, path and sorted query. An address without a
 * readable host is only put in small letters.
 */
#include "surtkey.h"

#include <algorithm>

#include <QByteArrayList>
#include <QList>
#include <QPair>

#include "webaddress.h"

namespace {

// "www.", "www2." ...: the same site as the host without it, to replay tools.
QString withoutWww(const QString& host)
{
    if (!host.startsWith(QLatin1String("www")))
        return host;
    qsizetype k = 3;
    while (k < host.size() && host.at(k).isDigit())
        ++k;
    if (k < host.size() && host.at(k) == QLatin1Char('.') && k + 1 < host.size())
        return host.mid(k + 1);
    return host;
}

QByteArray sortedQuery(const QString& query)
{
    QList<QPair<QByteArray, QByteArray>> arguments;
    for (const QByteArray& argument : query.toUtf8().split('&')) {
        const qsizetype equals = argument.indexOf('=');
        // The "=" stays with the second part, so joining the two gives the argument back exactly
        // and "a" and "a=" remain distinct.
        arguments.append(equals < 0 ? qMakePair(argument, QByteArray())
                                    : qMakePair(argument.left(equals), argument.mid(equals)));
    }
    std::stable_sort(arguments.begin(), arguments.end());
    QByteArrayList joined;
    joined.reserve(arguments.size());
    for (const auto& argument : arguments)
        joined.append(argument.first + argument.second);
    return joined.join('&');
}

} // namespace

namespace SurtKey {

QByteArray of(QStringView address)
{
    const WebAddress parsed = WebAddress::parse(address);
    if (!parsed.isValid() || !parsed.hasAuthority() || parsed.host().isEmpty())
        return address.toString().toLower().toUtf8();
    const QString host = parsed.host().toLower();
    QByteArray key;
    // An IPv6 literal has no labels to reverse.
    if (host.startsWith(QLatin1Char('['))) {
        key = host.toUtf8();
    } else {
        QStringList labels = withoutWww(host).split(QLatin1Char('.'), Qt::SkipEmptyParts);
        std::reverse(labels.begin(), labels.end());
        key = labels.join(QLatin1Char(',')).toUtf8();
    }
    if (parsed.port() >= 0)
        key += ':' + QByteArray::number(parsed.port());
    key += ')';
    key += parsed.path().toLower().toUtf8();
    if (parsed.hasQuery() && !parsed.query().isEmpty())
        key += '?' + sortedQuery(parsed.query().toLower());
    return key;
}

} // namespace SurtKey
