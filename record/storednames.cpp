#include "storednames.h"

#include <QRegularExpression>

namespace StoredNames {
namespace {

const QString kStem = QStringLiteral("quorvel");

// Anchored: the whole name and nothing else.
const QRegularExpression& pageName()
{
    static const QRegularExpression re(QStringLiteral("\\Aquorvel(\\d{1,18})\\.[a-z0-9]{1,8}\\z"));
    return re;
}

const QRegularExpression& copyName()
{
    static const QRegularExpression re(QStringLiteral("\\Aquorvel(\\d{1,18})-\\d{8}T\\d{4}(-\\d{1,3})?\\.[a-z0-9]{1,8}\\z"));
    return re;
}

} // namespace

QString pageFile(qint64 number, const QString& extension)
{
    return kStem + QString::number(number) + QLatin1Char('.') + extension;
}

qint64 number(const QString& name)
{
    QRegularExpressionMatch match = pageName().match(name);
    if (!match.hasMatch())
        match = copyName().match(name);
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const qint64 n = match.captured(1).toLongLong(&ok);
    return ok ? n : -1;
}

QString datedCopy(const QString& file, const QDateTime& when, int attempt)
{
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? file : file.left(dot);
    const QString suffix = dot < 0 ? QString() : file.mid(dot);
    return stem + QLatin1Char('-') + when.toLocalTime().toString(QStringLiteral("yyyyMMddThhmm"))
           + (attempt <= 1 ? QString() : QStringLiteral("-%1").arg(attempt)) + suffix;
}

qint64 takenNumber(const QString& name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (!name.startsWith(kStem) || dot <= kStem.size())
        return -1;
    bool ok = false;
    const qint64 n = QStringView(name).mid(kStem.size(), dot - kStem.size()).toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

bool isPageFile(const QString& name)
{
    return pageName().match(name).hasMatch();
}

bool isPageOrCopy(const QString& name)
{
    return isPageFile(name) || copyName().match(name).hasMatch();
}

} // namespace StoredNames
