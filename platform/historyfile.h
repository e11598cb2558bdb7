#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// The pages the user viewed, kept across runs in a file of the user's data folder
// (history.txt, mode 0600): one "seconds<TAB>address<TAB>title" line (UTF-8) for each
// address, the last visit's. Bounded in lines and bytes, the oldest going first; a line
// that cannot be read is skipped, so a damaged file still lists what it can.
class HistoryFile
{
public:
    struct Visit {
        QString url;
        QString title;
        qint64 seconds = 0; // when, in seconds since 1970 (UTC)
    };

    // The most addresses kept, and the most bytes of the file read or written.
    static constexpr int kMaxVisits = 1000;
    static constexpr qint64 kMaxBytes = 1024 * 1024;
    // The most characters kept of an address and of a title.
    static constexpr int kMaxAddress = 2048;
    static constexpr int kMaxTitle = 300;

    explicit HistoryFile(const QString& path);

    QString path() const { return m_path; }
    // The visits, newest first; none when the file is absent or cannot be read. Of a file
    // larger than kMaxBytes only its first kMaxBytes are read.
    QList<Visit> read() const;
    // Puts the visit first (dropping an older line of the same address) and writes the
    // file again within the bounds, through OutputFile::replace. False with the reason.
    bool add(const Visit& visit, QString* error = nullptr) const;
    // Empties the file. False with the reason.
    bool forget(QString* error = nullptr) const;

    static QString defaultPath();

    // The visits a file's bytes hold, newest first: at most kMaxVisits, one per address,
    // lines that cannot be read skipped.
    static QList<Visit> parse(const QByteArray& bytes);
    // The file's bytes for visits given newest first: as many of the newest as fit in
    // kMaxVisits lines and kMaxBytes, oldest first, each field on its line (tabs, line
    // breaks and other control characters become spaces, fields cut to their bounds).
    static QByteArray serialize(const QList<Visit>& newestFirst);

private:
    bool write(const QList<Visit>& newestFirst, QString* error) const;

    QString m_path;
};
