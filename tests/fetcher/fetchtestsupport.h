#pragma once

// What the fetcher's job tests and window tests share: files read and written the plain
// way, a cap on file sizes, a small linked site, the job's record as parsed and each test's
// own folders.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "fetchrequest.h"
#include "filesizelimit.h"
#include "testhttpserver.h"

namespace FetchTestSupport {

// The file's bytes; "<missing>" when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// True when path now holds bytes, whole.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

using ::FileSizeLimit; // tests/common/filesizelimit.h

// The request of a job into downloads (which ends with "/") for addresses.
inline QString jobRequest(const QString& downloads, const QStringList& addresses, qint64 originalPage, const QString& timeout,
                          const QString& maxSize, bool adjust, bool linkPages, bool requisites)
{
    FetchOptions options;
    options.linkPages = linkPages;
    options.storeRequisites = requisites;
    options.linkTimeout = timeout;
    options.maxDownloadSize = maxSize;
    options.originalPage = originalPage;
    options.adjustImageLinks = adjust;
    options.indexFileName = QStringLiteral("index.htm");
    // Passed without its final slash, as the directory list shows it.
    return FetchRequest::build(downloads.chopped(1), options, addresses);
}

// Three pages of one folder that link to each other, to a page outside the job and to a
// style sheet; their addresses.
inline QStringList serveLinkedPages(TestHttpServer& web)
{
    web.setHtml(QStringLiteral("/docs/a.html"),
                "<link rel=\"stylesheet\" href=\"style.css\"><a href=\"b.html#part\">B</a> <a href=\"./c.html\">C</a> "
                "<a href=\"/elsewhere.html\">E</a> <a href=\"#top\">top</a>");
    // Many pictures: their adjusted addresses make the stored page much longer than it came.
    web.setHtml(QStringLiteral("/docs/b.html"), "<a href='a.html'>A</a><a href=../docs/c.html>C</a>" + QByteArray("<img src=p.gif>").repeated(3000));
    web.setHtml(QStringLiteral("/docs/c.html"), "<p style=\"background: url(pic.png)\"><a href=\"" + web.url(QStringLiteral("/docs/a.html")).toUtf8()
                                                    + "\">A</a>");
    return {web.url(QStringLiteral("/docs/a.html")), web.url(QStringLiteral("/docs/b.html")), web.url(QStringLiteral("/docs/c.html"))};
}

// The record of the job in downloads as parsed; every page in it is checked to have the
// size and SHA-256 of its file (a failure is the test's).
inline QJsonObject readRecord(const QString& downloads)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readAll(downloads + QStringLiteral("quorvel-job.json")), &error);
    [&] { QCOMPARE(error.error, QJsonParseError::NoError); }();
    const QJsonObject record = document.object();
    for (const QJsonValue& value : record.value(QStringLiteral("pages")).toArray()) {
        const QJsonObject page = value.toObject();
        const QByteArray bytes = readAll(downloads + page.value(QStringLiteral("file")).toString());
        [&] {
            QCOMPARE(page.value(QStringLiteral("size")).toInteger(), bytes.size());
            QCOMPARE(page.value(QStringLiteral("sha256")).toString().toLatin1(),
                     QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        }();
    }
    return record;
}

// A test's own folders inside dir, new for each test: the conversation's (*folder) and the
// downloads' (*downloads, made, ending in "/"), and the configuration and data folders (a
// window's kept size, the search index) pointed there. False when the downloads could not be made.
inline bool prepareFolders(const QTemporaryDir& dir, QString* folder, QString* downloads)
{
    const QString n = QString::number(QRandomGenerator::global()->generate());
    *folder = dir.path() + QStringLiteral("/rt") + n;
    *downloads = dir.path() + QStringLiteral("/dl") + n + QLatin1Char('/');
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config") + n).toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data") + n).toUtf8());
    return QDir().mkpath(*downloads);
}

} // namespace FetchTestSupport
