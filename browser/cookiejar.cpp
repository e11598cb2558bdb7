/*
 * Keeps one libcurl cookie store for the whole process and carries cookies between it and the
 * user's file. Until ready() has made the share and the jar's own handle, feed() only queues lines
 * in m_waiting; after that it passes them straight to libcurl. attach() joins a transfer's handle
 * to the same share, and transferEnded() starts the timer that leads to save(). save() lists the
 * store, drops session cookies and compares the result with m_written to see whether the file
 * needs writing.
 */
#include "cookiejar.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "cookiefile.h"
#include "curllibrary.h"
#include "outputfile.h"
#include "paths.h"

namespace {

// How long after the last transfer the kept jar is written.
constexpr int kSaveDelayMs = 1000;

// Reads a cookies.txt; a missing file reads as empty when missingIsEmpty.
bool readFile(const QString& path, bool missingIsEmpty, QByteArray* bytes, QString* error)
{
    bytes->clear();
    // exists() follows links, so a link to nothing looks missing; the second test sends it on to
    // be opened instead of passing it off as an empty jar.
    if (missingIsEmpty && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    QFile file;
    if (!OutputFile::openForReading(file, path, error))
        return false;
    *bytes = file.read(CookieFile::kMaxFileBytes + 1);
    // One byte more than the limit was asked for: getting 4194305 bytes shows that the file is too
    // large without reading all of it.
    if (bytes->size() > CookieFile::kMaxFileBytes) {
        *error = QStringLiteral("it is larger than %1 bytes").arg(CookieFile::kMaxFileBytes);
        bytes->clear();
        return false;
    }
    return true;
}

} // namespace

CookieJar* CookieJar::instance()
{
    static CookieJar* jar = new CookieJar(QCoreApplication::instance());
    return jar;
}

QString CookieJar::userJarPath()
{
    const QString folder = Paths::configDir();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("cookies.txt");
}

CookieJar::CookieJar(QObject* parent)
    : QObject(parent)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { save(); });
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { save(); });
}

CookieJar::~CookieJar()
{
    // The handle goes before the share, because libcurl will not free a share that a handle still
    // uses.
    if (m_own)
        m_curl->easy_cleanup(m_own);
    if (m_share)
        m_curl->share_cleanup(m_share);
}

void CookieJar::useFile(const QString& path, bool keep)
{
    m_file = path;
    m_keep = keep;
    m_fileRead = false;
    m_written.clear();
    // With the handle already made, the new file is read at once; otherwise ready() reads it
    // later. Cookies already in the store stay there.
    if (m_own)
        readJar();
}

bool CookieJar::addFile(const QString& path, QString* error, qsizetype* added)
{
    QByteArray bytes;
    QString why;
    if (!readFile(path, false, &bytes, &why)) {
        if (error)
            *error = QStringLiteral("Cannot read the cookies of '%1': %2").arg(path, why);
        return false;
    }
    const CookieFile::Result cookies = CookieFile::read(bytes);
    if (added)
        *added = cookies.lines.size();
    feed(cookies.lines);
    return true;
}

bool CookieJar::ready()
{
    if (m_own)
        return true;
    m_curl = CurlLibrary::load();
    if (!m_curl)
        return false;
    m_share = m_curl->share_init();
    m_own = m_share ? m_curl->easy_init() : nullptr;
    if (!m_own)
        return false;
    // Every transfer runs on this thread: the share needs no locks.
    m_curl->share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    // m_own is set by now, so attach() sees its own handle and does not call ready() again.
    attach(m_own);
    readJar();
    // The queue is fed after the user's jar, so a cookie added by hand replaces one from the jar
    // with the same domain, path and name.
    const QList<QByteArray> waiting = std::exchange(m_waiting, {});
    feed(waiting);
    return true;
}

void CookieJar::readJar()
{
    if (m_file.isEmpty() || m_fileRead)
        return;
    // Set before the attempt, so that a failed read is not repeated until useFile() names a file
    // again.
    m_fileRead = true;
    QByteArray bytes;
    QString error;
    // An unreadable jar is an empty one; it is not written over while unread.
    if (!readFile(m_file, true, &bytes, &error)) {
        m_keep = false;
        return;
    }
    const QList<QByteArray> lines = CookieFile::read(bytes).lines;
    // This is the text save() would build from these lines, not the file's raw bytes, so foreign
    // comments or CR LF line ends alone do not count as a change.
    m_written = CookieFile::write(lines);
    feed(lines);
}

void CookieJar::feed(const QList<QByteArray>& lines)
{
    if (!m_own) {
        m_waiting += lines;
        return;
    }
    for (const QByteArray& line : lines)
        m_curl->easy_setopt(m_own, CURLOPT_COOKIELIST, line.constData());
}

void CookieJar::attach(CURL* handle)
{
    // Without libcurl the handle is left as it was, with no cookies shared.
    if (handle != m_own && !ready())
        return;
    m_curl->easy_setopt(handle, CURLOPT_SHARE, m_share);
    // An empty name turns the engine on without reading a file.
    m_curl->easy_setopt(handle, CURLOPT_COOKIEFILE, "");
}

void CookieJar::transferEnded()
{
    // Starting a running timer begins its delay anew: transfers ending at 0 ms and 600 ms lead to
    // one write, at about 1600 ms.
    if (m_keep && !m_file.isEmpty())
        m_saveTimer.start();
}

QList<QByteArray> CookieJar::cookieLines()
{
    QList<QByteArray> lines;
    if (!ready())
        return lines;
    struct curl_slist* list = nullptr;
    if (m_curl->easy_getinfo(m_own, CURLINFO_COOKIELIST, &list) != CURLE_OK)
        return lines;
    for (struct curl_slist* item = list; item; item = item->next)
        lines.append(QByteArray(item->data));
    // The list belongs to the caller and must be freed here; the lines above are copies and
    // outlive it.
    m_curl->slist_free_all(list);
    return lines;
}

bool CookieJar::save(QString* error)
{
    m_saveTimer.stop();
    // Cookies added before any transfer are written too: libcurl is loaded for them.
    if (!m_keep || m_file.isEmpty() || (!m_own && m_waiting.isEmpty()) || !ready())
        return true;
    QList<QByteArray> kept;
    for (const QByteArray& line : cookieLines()) {
        if (!CookieFile::isSessionCookie(line))
            kept.append(line);
    }
    const QByteArray bytes = CookieFile::write(kept);
    if (bytes == m_written)
        return true;
    QString why;
    if (!OutputFile::replace(m_file, bytes, nullptr, &why, 0600)) {
        if (error)
            *error = QStringLiteral("Cannot write the cookies to '%1': %2").arg(m_file, why);
        return false;
    }
    // Noted only after the write succeeded, so a failed one is tried again at the next save.
    m_written = bytes;
    return true;
}

bool CookieJar::forget(QString* error)
{
    // Lines still queued would otherwise enter the store at the first transfer. Without a handle
    // there is no store to clear yet, so the queue is all there is.
    m_waiting.clear();
    if (m_own)
        m_curl->easy_setopt(m_own, CURLOPT_COOKIELIST, "ALL");
    m_fileRead = true; // nothing of the file is to come back
    if (m_file.isEmpty() || (!QFileInfo::exists(m_file) && !QFileInfo(m_file).isSymLink()))
        return true;
    QString why;
    const QByteArray empty = CookieFile::write({});
    if (!OutputFile::replace(m_file, empty, nullptr, &why, 0600)) {
        if (error)
            *error = QStringLiteral("Cannot empty the cookies of '%1': %2").arg(m_file, why);
        return false;
    }
    // Now a save that finds no lasting cookies matches this text and leaves the file alone.
    m_written = empty;
    return true;
}
