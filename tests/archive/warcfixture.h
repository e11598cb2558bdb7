#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "warcreader.h"

// What the archive's tests share: a WARC read back by our reader, and by warcio, a reader
// of others (tests/tools, installed by scripts/install-deps), through warcrecords.mjs.
namespace WarcFixture {

inline QString toolsDir()
{
    return qEnvironmentVariable("QUORVEL_TEST_SOURCE_DIR") + QStringLiteral("/tests/tools");
}

// "" when warcio and node are there, else why not.
inline QString warcioMissing()
{
    if (!QFile::exists(toolsDir() + QStringLiteral("/node_modules/.bin/warcio")))
        return QStringLiteral("warcio is not installed (scripts/install-deps)");
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        return QStringLiteral("node is not installed");
    return {};
}

// warcrecords.mjs's lines for path: one object per record, the last {"end": true} or
// {"error": ...}.
inline QList<QJsonObject> warcioRecords(const QString& path)
{
    QProcess node;
    node.setWorkingDirectory(toolsDir());
    node.start(QStringLiteral("node"), {toolsDir() + QStringLiteral("/warcrecords.mjs"), path});
    QList<QJsonObject> records;
    if (!node.waitForFinished(120000))
        return records;
    for (const QByteArray& line : node.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            records.append(QJsonDocument::fromJson(line).object());
    }
    return records;
}

// `warcio index` of path with the HTTP headers read, as replay tools read them; its exit
// code and lines.
inline int warcioIndex(const QString& path, QList<QByteArray>* lines)
{
    QProcess warcio;
    warcio.start(toolsDir() + QStringLiteral("/node_modules/.bin/warcio"),
                 {QStringLiteral("index"), path, QStringLiteral("--fields"), QStringLiteral("warc-type,warc-target-uri,http:status,offset,length")});
    if (!warcio.waitForFinished(120000))
        return -1;
    for (const QByteArray& line : warcio.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            lines->append(line);
    }
    return warcio.exitStatus() == QProcess::NormalExit ? warcio.exitCode() : -1;
}

// Our reader's records of path, and its reason for stopping.
inline QList<WarcRecord> ourRecords(const QString& path, QString* error)
{
    QList<WarcRecord> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return records;
    }
    WarcReader reader;
    reader.start(&file);
    WarcRecord record;
    while (reader.next(&record))
        records.append(record);
    *error = reader.error();
    return records;
}

} // namespace WarcFixture
