#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The Netscape cookies.txt format that browsers export and libcurl reads: one cookie a
// line, seven fields apart by tabs (domain, whether its subdomains share it, path, whether
// only https carries it, expiry in Unix seconds with 0 for the session, name, value); "#"
// begins a comment, but "#HttpOnly_" begins a domain.
namespace CookieFile {

// A file larger than this is not read.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
// At most this many cookies are kept from one file.
constexpr qsizetype kMaxCookies = 10000;

struct Result {
    QList<QByteArray> lines; // each cookie's line, as libcurl takes it, without its line end
    qsizetype skipped = 0;   // lines that are no cookie (blank lines and comments aside)
    bool complete = true;    // false when reading stopped at the cookie cap
};

// The cookies of text, a cookies.txt (LF or CR LF line ends): a line whose fields are not
// seven, whose domain or name is empty, whose flags are not TRUE or FALSE (any letter
// case), whose path does not begin with "/", whose expiry is not a number, or that holds
// a control character other than the tabs, is skipped and counted. At most maxCookies
// are kept.
Result read(QByteArrayView text, qsizetype maxCookies = kMaxCookies);

// Whether the line is a session cookie's (expiry 0), which is not kept past the run.
bool isSessionCookie(QByteArrayView line);

// The lines as a file: the format's heading, then one cookie a line.
QByteArray write(const QList<QByteArray>& lines);

} // namespace CookieFile
