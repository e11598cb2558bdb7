/*
 * Checks cookies.txt text line by line and hands back the lines that hold a cookie, otherwise
 * unchanged. read() cuts the text at line feeds, passes over blanks and comments, and puts the
 * rest to isCookie(), which splits a line with fields() and tests the parts. The parts are views
 * into the caller's text; a line is copied only once it is accepted. No state is kept between
 * calls.
 */
#include "cookiefile.h"

namespace {

bool isFlag(QByteArrayView field)
{
    return field.compare("TRUE", Qt::CaseInsensitive) == 0 || field.compare("FALSE", Qt::CaseInsensitive) == 0;
}

bool isNumber(QByteArrayView field)
{
    // Twenty characters hold the longest signed 64-bit number, -9223372036854775808; only the
    // length is limited here, not the value.
    if (field.isEmpty() || field.size() > 20)
        return false;
    qsizetype p = field.front() == '-' ? 1 : 0;
    if (p == field.size())
        return false;
    for (; p < field.size(); ++p) {
        if (field[p] < '0' || field[p] > '9')
            return false;
    }
    return true;
}

// The fields of line, split at tabs; at most eight, the eighth being the rest.
QList<QByteArrayView> fields(QByteArrayView line)
{
    QList<QByteArrayView> out;
    qsizetype from = 0;
    // Stops after seven tabs, so a line with too many fields gives eight entries and fails the
    // test for seven, however many tabs follow.
    while (out.size() < 7) {
        const qsizetype tab = line.indexOf('\t', from);
        if (tab < 0)
            break;
        out.append(line.sliced(from, tab - from));
        from = tab + 1;
    }
    out.append(line.sliced(from));
    return out;
}

bool isCookie(QByteArrayView line)
{
    for (const char c : line) {
        if ((uchar(c) < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    const QList<QByteArrayView> f = fields(line);
    if (f.size() != 7)
        return false;
    QByteArrayView domain = f.at(0);
    if (domain.startsWith("#HttpOnly_"))
        domain = domain.sliced(10);
    return !domain.isEmpty() && isFlag(f.at(1)) && f.at(2).startsWith('/') && isFlag(f.at(3)) && isNumber(f.at(4))
        && !f.at(5).isEmpty();
}

} // namespace

CookieFile::Result CookieFile::read(QByteArrayView text, qsizetype maxCookies)
{
    Result result;
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(from, end - from);
        from = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || (line.startsWith('#') && !line.startsWith("#HttpOnly_")))
            continue;
        if (!isCookie(line)) {
            ++result.skipped;
            continue;
        }
        // Tested only once a further cookie turns up: a file with exactly maxCookies cookies still
        // counts as complete.
        if (result.lines.size() >= maxCookies) {
            result.complete = false;
            break;
        }
        result.lines.append(line.toByteArray());
    }
    return result;
}

bool CookieFile::isSessionCookie(QByteArrayView line)
{
    const QList<QByteArrayView> f = fields(line);
    // A line too short to have an expiry counts as a session cookie. The text itself is compared,
    // so "0" matches but "00" does not.
    return f.size() < 5 || f.at(4) == "0";
}

QByteArray CookieFile::write(const QList<QByteArray>& lines)
{
    QByteArray out = "# Netscape HTTP Cookie File\n# Written by Quorvel: cookies that sites set, kept between runs.\n\n";
    for (const QByteArray& line : lines)
        out += line + '\n';
    return out;
}
