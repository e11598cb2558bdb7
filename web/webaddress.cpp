#include "webaddress.h"

#include <QUrl>

#include "writtenaddress.h"

namespace {

// Length of the scheme the text begins with, without its ":"; 0 when it has none.
qsizetype schemeLength(QStringView text)
{
    return WrittenAddress::schemeLength(text);
}

// The schemes whose addresses always have a host, and in which browsers read "\" as "/".
bool isAsciiLetterOrDigit(char16_t c)
{
    return ((c | 0x20) >= u'a' && (c | 0x20) <= u'z') || (c >= u'0' && c <= u'9');
}

bool isSpecial(QStringView scheme)
{
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"https", Qt::CaseInsensitive) == 0
           || scheme.compare(u"ftp", Qt::CaseInsensitive) == 0;
}

int defaultPort(QStringView scheme)
{
    if (scheme == u"http")
        return 80;
    if (scheme == u"https")
        return 443;
    if (scheme == u"ftp")
        return 21;
    return -1;
}

// Browsers drop tabs and line breaks anywhere in an address, and control characters and
// spaces around it.
QString cleaned(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    QString out;
    out.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\t' && c != u'\n' && c != u'\r')
            out += QChar(c);
    }
    return out;
}

// Where the query or the fragment begins, from on; the end when neither does.
qsizetype pathEnd(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == u'?' || text[i] == u'#')
            return i;
    }
    return text.size();
}

// Before the query: each "\" becomes "/", and "%2e" becomes "." (the two mean the same,
// and browsers take a "%2e%2e" segment for "..").
void prepareHierarchy(QString& text, qsizetype from, bool special)
{
    qsizetype end = pathEnd(text, from);
    for (qsizetype i = from; i < end; ++i) {
        if (special && text[i] == u'\\') {
            text[i] = u'/';
        } else if (text[i] == u'%' && i + 2 < end && text[i + 1] == u'2' && (text[i + 2].unicode() | 0x20) == u'e') {
            text.replace(i, 3, QLatin1Char('.'));
            end -= 2;
        }
    }
}

// In special addresses any run of slashes after the scheme leads to the host, as in
// browsers: "http:/h", "http:///h" and "http:h" all mean "http://h".
void oneAuthorityStart(QString& text, qsizetype from)
{
    qsizetype k = from;
    while (k < text.size() && text[k] == u'/')
        ++k;
    text.replace(from, k - from, QStringLiteral("//"));
}

// Characters that QUrl writes as they are, fully encoded, in a path; in a query or a
// fragment. A relative reference made of these alone is resolved without QUrl.
bool isPlainPathChar(char16_t c)
{
    return isAsciiLetterOrDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~' || c == u'/';
}

bool isPlainQueryChar(char16_t c)
{
    return isPlainPathChar(c) || c == u'?' || c == u'=' || c == u'&' || c == u';' || c == u'+' || c == u',' || c == u':'
           || c == u'@' || c == u'!' || c == u'$' || c == u'*';
}

// The path has a "." or ".." segment.
bool hasDotSegment(QStringView path)
{
    for (qsizetype i = path.indexOf(u"/."); i >= 0; i = path.indexOf(u"/.", i + 1)) {
        qsizetype after = i + 2;
        if (after < path.size() && path[after] == u'.')
            ++after;
        if (after >= path.size() || path[after] == u'/')
            return true;
    }
    return false;
}

// An absolute path with its "." and ".." segments taken out, as RFC 3986 says.
QString withoutDotSegments(QStringView path)
{
    QList<QStringView> kept;
    bool trailingSlash = false;
    for (const QStringView segment : path.mid(1).split(u'/')) {
        trailingSlash = segment == u"." || segment == u"..";
        if (segment == u"..") {
            if (!kept.isEmpty())
                kept.removeLast();
        } else if (!trailingSlash) {
            kept.append(segment);
        }
    }
    QString out;
    out.reserve(path.size());
    for (const QStringView segment : kept) {
        out += QLatin1Char('/');
        out += segment;
    }
    if (trailingSlash || out.isEmpty())
        out += QLatin1Char('/');
    return out;
}

} // namespace

WebAddress WebAddress::parse(QStringView text)
{
    QString s = cleaned(text);
    const qsizetype n = schemeLength(s);
    if (n == 0)
        return {};
    const bool special = isSpecial(QStringView(s).left(n));
    prepareHierarchy(s, n + 1, special);
    if (special)
        oneAuthorityStart(s, n + 1);
    // A file address always has an authority, perhaps empty, as browsers write it:
    // "file:/x" and "file:x" are "file:///x".
    if (QStringView(s).left(n).compare(u"file", Qt::CaseInsensitive) == 0 && !QStringView(s).mid(n + 1).startsWith(u"//"))
        s.insert(n + 1, QStringView(s).mid(n + 1).startsWith(u'/') ? QStringLiteral("//") : QStringLiteral("///"));
    const bool authority = QStringView(s).mid(n + 1).startsWith(u"//");
    const QUrl url(s, QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative())
        return {};
    // Resolving an absolute address against itself takes out its dot segments; a path
    // with neither authority nor "/" (mailto:a/../b) has none to take out.
    const bool hierarchical = authority || url.path().startsWith(QLatin1Char('/'));
    return fromUrl(hierarchical ? url.resolved(url) : url, authority);
}

QString WebAddress::normalForm(QStringView text)
{
    return parse(text).m_normal;
}

bool WebAddress::isWeb() const
{
    return m_scheme == QLatin1String("http") || m_scheme == QLatin1String("https");
}

bool WebAddress::canBeBase() const
{
    return m_valid && m_scheme != QLatin1String("data") && m_scheme != QLatin1String("javascript")
           && (m_hasAuthority || m_path.startsWith(QLatin1Char('/')));
}

QString WebAddress::origin() const
{
    if (!m_hasAuthority)
        return QString();
    QString out = m_scheme + QLatin1String("://");
    if (!m_userInfo.isEmpty())
        out += m_userInfo + QLatin1Char('@');
    out += m_host;
    if (m_port >= 0)
        out += QLatin1Char(':') + QString::number(m_port);
    return out;
}

WebAddress WebAddress::fromUrl(const QUrl& url, bool hasAuthority)
{
    WebAddress a;
    a.m_scheme = url.scheme().toLower();
    const bool special = isSpecial(a.m_scheme);
    a.m_hasAuthority = hasAuthority;
    if (hasAuthority) {
        a.m_userInfo = url.userInfo(QUrl::FullyEncoded);
        QString host = url.host(QUrl::FullyEncoded).toLower();
        if (host.contains(QLatin1Char(':'))) {
            // A zone ID ("[fe80::1%25eth0]") names a link of this machine: browsers refuse it.
            if (host.contains(QLatin1Char('%')))
                return {};
            host = QLatin1Char('[') + host + QLatin1Char(']');
        }
        a.m_host = host;
        a.m_port = url.port();
        if (a.m_port == defaultPort(a.m_scheme))
            a.m_port = -1;
    }
    if (special && a.m_host.isEmpty())
        return {};
    a.m_path = url.path(QUrl::FullyEncoded);
    if (hasAuthority && a.m_path.isEmpty())
        a.m_path = QStringLiteral("/");
    // Without an authority a path from "//" would read as one: browsers write "/." first.
    if (!hasAuthority && a.m_path.startsWith(QLatin1String("//")))
        a.m_path.prepend(QLatin1String("/."));
    a.m_hasQuery = url.hasQuery();
    if (a.m_hasQuery)
        a.m_query = url.query(QUrl::FullyEncoded);
    a.m_hasFragment = url.hasFragment();
    if (a.m_hasFragment)
        a.m_fragment = url.fragment(QUrl::FullyEncoded);

    QString normal = hasAuthority ? a.origin() : a.m_scheme + QLatin1Char(':');
    normal += a.m_path;
    if (a.m_hasQuery)
        normal += QLatin1Char('?') + a.m_query;
    a.m_normal = normal;
    a.m_valid = true;
    return a;
}

WebAddress WebAddress::resolved(QStringView reference) const
{
    if (!m_valid)
        return {};
    // Plain references hold nothing that cleaning or the rules below would change.
    if (m_hasAuthority) {
        WebAddress plain = resolvedPlain(reference);
        if (plain.isValid())
            return plain;
    }
    QString ref = cleaned(reference);
    const bool special = isSpecial(m_scheme);
    const qsizetype n = schemeLength(ref);
    if (n > 0) {
        // "http:x" on an http page is relative in browsers.
        const bool sameSpecial = special && QStringView(ref).left(n).compare(m_scheme, Qt::CaseInsensitive) == 0;
        const QStringView rest = QStringView(ref).mid(n + 1);
        if (!sameSpecial || rest.startsWith(u'/') || rest.startsWith(u'\\'))
            return parse(ref);
        ref.remove(0, n + 1);
    }
    if (ref.isEmpty())
        return withFragment(QString());
    if (ref.startsWith(QLatin1Char('#'))) {
        const QUrl fragmentOnly(ref, QUrl::TolerantMode);
        return withFragment(fragmentOnly.fragment(QUrl::FullyEncoded));
    }
    // data:, javascript:, mailto: and the like have no folder to resolve against.
    if (!canBeBase())
        return {};
    prepareHierarchy(ref, 0, special);
    bool authority = m_hasAuthority;
    if (ref.startsWith(QLatin1String("//"))) {
        authority = true;
        if (special)
            oneAuthorityStart(ref, 0);
    }
    const QUrl relative(ref, QUrl::TolerantMode);
    if (!relative.isValid())
        return {};
    const QUrl absolute = QUrl(m_normal, QUrl::TolerantMode).resolved(relative);
    if (!absolute.isValid() || absolute.isRelative())
        return {};
    return fromUrl(absolute, authority);
}

QString WebAddress::lastSegment() const
{
    const QString segment = m_path.mid(m_path.lastIndexOf(QLatin1Char('/')) + 1);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
}

WebAddress WebAddress::withFragment(const QString& fragment) const
{
    if (!m_valid)
        return {};
    WebAddress a = *this;
    a.m_hasFragment = !fragment.isNull();
    a.m_fragment = fragment.isNull() ? QString() : fragment;
    return a;
}

WebAddress WebAddress::resolvedPlain(QStringView reference) const
{
    if (reference.startsWith(u"//"))
        return {};
    qsizetype pathEnd = 0;
    while (pathEnd < reference.size() && isPlainPathChar(reference[pathEnd].unicode()))
        ++pathEnd;
    if (pathEnd == 0 || (pathEnd < reference.size() && reference[pathEnd] != u'?' && reference[pathEnd] != u'#'))
        return {};
    qsizetype hash = -1;
    for (qsizetype k = pathEnd; k < reference.size(); ++k) {
        const char16_t c = reference[k].unicode();
        if (c == u'#' && hash < 0)
            hash = k;
        else if (!isPlainQueryChar(c))
            return {};
    }
    QString path;
    if (reference.front() != u'/') {
        const QStringView folder = QStringView(m_path).left(m_path.lastIndexOf(QLatin1Char('/')) + 1);
        path.reserve(folder.size() + pathEnd);
        path += folder;
    }
    path += reference.left(pathEnd);
    if (hasDotSegment(path))
        path = withoutDotSegments(path);
    const qsizetype queryEnd = hash < 0 ? reference.size() : hash;

    WebAddress a = *this;
    a.m_path = path;
    a.m_hasQuery = pathEnd < queryEnd;
    a.m_query = a.m_hasQuery ? reference.mid(pathEnd + 1, queryEnd - pathEnd - 1).toString() : QString();
    a.m_hasFragment = hash >= 0;
    a.m_fragment = hash >= 0 ? reference.mid(hash + 1).toString() : QString();
    const qsizetype originLength = m_normal.size() - m_path.size() - (m_hasQuery ? m_query.size() + 1 : 0);
    QString normal;
    normal.reserve(originLength + a.m_path.size() + (a.m_hasQuery ? a.m_query.size() + 1 : 0));
    normal += QStringView(m_normal).left(originLength);
    normal += a.m_path;
    a.m_normal = std::move(normal);
    if (a.m_hasQuery)
        a.m_normal += QLatin1Char('?') + a.m_query;
    return a;
}
