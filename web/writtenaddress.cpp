/*
 * Splits an address into parts by position, leaving the text itself as written. The constructor
 * scans once from left to right and stores offsets into its own copy of the text. The other
 * methods cut their answers from those offsets, so the views they return point into that copy and
 * must not outlive it.
 */
#include "writtenaddress.h"

namespace {

bool isAsciiLetter(char16_t c)
{
    // Setting bit 0x20 folds "A" to "a"; characters beyond ASCII stay above "z" and fail.
    return (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
}

bool isSchemeChar(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

} // namespace

WrittenAddress::WrittenAddress(const QString& text)
    : m_text(text)
{
    const QStringView t(m_text);
    const qsizetype n = t.size();
    m_schemeLength = schemeLength(t);
    m_pathStart = m_schemeLength > 0 ? m_schemeLength + 1 : 0;
    if (m_schemeLength > 0 && t.mid(m_schemeLength).startsWith(u"://")) {
        m_authorityStart = m_schemeLength + 3;
        m_pathStart = m_authorityStart;
        while (m_pathStart < n && t[m_pathStart] != u'/' && t[m_pathStart] != u'?' && t[m_pathStart] != u'#')
            ++m_pathStart;
    }
    m_pathEnd = m_pathStart;
    while (m_pathEnd < n && t[m_pathEnd] != u'?' && t[m_pathEnd] != u'#')
        ++m_pathEnd;
    m_fragmentStart = m_pathEnd;
    while (m_fragmentStart < n && t[m_fragmentStart] != u'#')
        ++m_fragmentStart;
}

qsizetype WrittenAddress::schemeLength(QStringView text)
{
    if (text.isEmpty() || !isAsciiLetter(text.front().unicode()))
        return 0;
    qsizetype i = 1;
    while (i < text.size() && isSchemeChar(text[i].unicode()))
        ++i;
    // Without the ":" check, the relative path "abc" would pass as a scheme.
    return (i < text.size() && text[i] == u':') ? i : 0;
}

bool WrittenAddress::isWebScheme(QStringView scheme)
{
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

bool WrittenAddress::isWeb() const
{
    return isWebScheme(scheme());
}

QStringView WrittenAddress::origin() const
{
    return hasAuthority() ? QStringView(m_text).left(m_pathStart) : QStringView();
}

QStringView WrittenAddress::host() const
{
    if (!hasAuthority())
        return QStringView();
    QStringView authority = QStringView(m_text).mid(m_authorityStart, m_pathStart - m_authorityStart);
    // The last "@" ends the user info, so "u@v@h" yields "h".
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    if (authority.startsWith(u'[')) {
        // An IPv6 literal has colons of its own; the port follows the "]".
        const qsizetype close = authority.indexOf(u']');
        return close < 0 ? authority : authority.left(close + 1);
    }
    const qsizetype colon = authority.indexOf(u':');
    return colon < 0 ? authority : authority.left(colon);
}

QString WrittenAddress::folder() const
{
    if (hasAuthority() && m_pathStart == m_pathEnd)
        return origin().toString() + QLatin1Char(u'/');
    const qsizetype slash = withoutQuery().lastIndexOf(u'/');
    return slash < 0 ? QString() : m_text.left(slash + 1);
}
