#include "typedaddress.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "paths.h"

namespace {

const QStringList kKnownSchemes = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file")};

// Edits (a letter added, dropped, changed, or two neighbours swapped) from a to b, counted
// only up to 2: the schemes compared are a few letters long.
int editsBetween(const QString& a, const QString& b)
{
    if (qAbs(a.size() - b.size()) > 2 || a.size() > 16)
        return 3;
    QList<QList<int>> d(a.size() + 1, QList<int>(b.size() + 1, 0));
    for (qsizetype i = 0; i <= a.size(); ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= b.size(); ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = qMin(qMin(d[i - 1][j] + 1, d[i][j - 1] + 1), d[i - 1][j - 1] + cost);
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = qMin(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The scheme the text starts with ("htp" of "htp://x"), in small letters; "" when what
// stands before the first ":" is no scheme, or is a host before its port ("localhost:8080").
QString schemeOf(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return QString();
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = text[i];
        const bool letter = c.isLetter() && c.unicode() < 128;
        if (!letter && (i == 0 || !(c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.'))))
            return QString();
    }
    // "host:8080" and "host:8080/path": a port, not a scheme.
    qsizetype end = colon + 1;
    while (end < text.size() && text[end].isDigit())
        ++end;
    if (end > colon + 1 && (end == text.size() || text[end] == QLatin1Char('/')))
        return QString();
    return text.left(colon).toLower();
}

// The known scheme scheme is a slip of, "" when it is none's.
QString meantScheme(const QString& scheme)
{
    QString best;
    int bestEdits = 2;
    for (const QString& known : kKnownSchemes) {
        const int edits = editsBetween(scheme, known);
        // "htps" is as near http as https; the s says which was meant.
        if (edits < bestEdits || (edits == bestEdits && !best.isEmpty() && scheme.endsWith(QLatin1Char('s'))
                                  && known.endsWith(QLatin1Char('s'))))
            best = known, bestEdits = edits;
    }
    return bestEdits < 2 ? best : QString();
}

} // namespace

namespace TypedAddress {

Reading read(const QString& typed, const QString& currentDir)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    // Paths as a shell user writes them name local files, as in a file manager.
    if (text.startsWith(QLatin1Char('/')))
        return {Paths::fileUrl(QDir::cleanPath(text)), QString()};
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        return {Paths::fileUrl(QDir::cleanPath(QDir::homePath() + text.mid(1))), QString()};
    if (text == QLatin1String(".") || text == QLatin1String("..") || text.startsWith(QLatin1String("./"))
        || text.startsWith(QLatin1String("../")))
        return {Paths::fileUrl(QDir::cleanPath(QDir(currentDir).absoluteFilePath(text))), QString()};

    const QString scheme = schemeOf(text);
    if (scheme.isEmpty()) {
        // Text naming an address somewhere inside is kept as typed, as it always was.
        for (const QString& known : {QStringLiteral("http://"), QStringLiteral("https://"), QStringLiteral("file:///")}) {
            if (text.contains(known, Qt::CaseInsensitive))
                return {text, QString()};
        }
        return {QStringLiteral("http://") + text, QString()};
    }
    const QString rest = text.mid(scheme.size() + 1);
    if (kKnownSchemes.contains(scheme)) {
        if (rest.startsWith(QLatin1String("//")))
            return {text, QString()};
        return {QString(), QStringLiteral("\"%1:\" needs two slashes after it: %1://%2")
                               .arg(scheme, rest.mid(rest.startsWith(QLatin1Char('/')) ? 1 : 0))};
    }
    if (scheme == QLatin1String("webster"))
        return {text, QString()}; // the component's own pages, as the box shows them
    const QString meant = meantScheme(scheme);
    if (!meant.isEmpty())
        return {QString(), QStringLiteral("Unknown scheme \"%1:\" - did you mean \"%2:\"?").arg(scheme.left(16), meant)};
    return {QString(), QStringLiteral("Quorvel opens http, https and file addresses, not \"%1:\"").arg(scheme.left(16))};
}

QString fromLocation(const QString& typed)
{
    const Reading reading = read(typed, QDir::currentPath());
    return reading.error.isEmpty() ? reading.address : typed;
}

QString fromCommandLine(const QString& given, const QString& currentDir)
{
    if (!given.isEmpty() && !given.contains(QLatin1String("://"))) {
        const QFileInfo file(QDir(currentDir), given);
        if (file.isFile())
            return Paths::fileUrl(file.absoluteFilePath());
    }
    return fromLocation(given);
}

} // namespace TypedAddress
