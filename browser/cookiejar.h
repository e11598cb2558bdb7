#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <curl/curl.h>

namespace CurlLibrary {
struct Functions;
}

// The cookies of every transfer of the process: one store in libcurl's cookie engine,
// shared by every easy handle, so that a cookie a site sets goes back to it as a browser
// sends it (libcurl alone decides by domain, path, secure flag and expiry). It starts
// empty; files are read into it in the Netscape cookies.txt format (CookieFile). Nothing
// of it is ever logged. libcurl is not loaded for it: what is added before the first
// transfer waits until then.
class CookieJar : public QObject
{
    Q_OBJECT

public:
    static CookieJar* instance();
    // The user's jar, cookies.txt in the configuration folder; "" without that folder.
    static QString userJarPath();

    // The user's jar: its cookies are added at the first transfer; with keep, the cookies
    // that outlive the run are written back to it, owner-only, a moment after transfers
    // end and when the program quits. A missing file is an empty jar.
    void useFile(const QString& path, bool keep);
    QString file() const { return m_file; }
    // Adds the cookies of the cookies.txt at path (at most CookieFile::kMaxFileBytes, read
    // without following a link, a regular file only); false, with a reason in *error, when
    // it cannot be read. *added is the number of cookies it held.
    bool addFile(const QString& path, QString* error, qsizetype* added = nullptr);

    // Gives handle, an easy handle about to make a network transfer, the shared cookies.
    void attach(CURL* handle);
    // A transfer ended: the jar is written soon, when it is kept.
    void transferEnded();

    // Writes the kept jar now, when its cookies changed since it was last written; true
    // when there is nothing to write.
    bool save(QString* error = nullptr);
    // Forgets every cookie, the kept jar's too; false, with a reason, when the file cannot
    // be emptied.
    bool forget(QString* error = nullptr);

    // Every cookie held now, one cookies.txt line each (session cookies too). Loads libcurl.
    QList<QByteArray> cookieLines();

private:
    explicit CookieJar(QObject* parent);
    ~CookieJar() override;

    // The share and a handle of its own, made at the first need; false without libcurl.
    bool ready();
    void feed(const QList<QByteArray>& lines);
    // Adds the user's jar, once.
    void readJar();

    const CurlLibrary::Functions* m_curl = nullptr;
    CURLSH* m_share = nullptr;
    CURL* m_own = nullptr; // adds and lists cookies
    QList<QByteArray> m_waiting;
    QString m_file;
    bool m_keep = false;
    bool m_fileRead = false;
    QByteArray m_written; // what the kept jar holds, as last read or written
    QTimer m_saveTimer;
};
