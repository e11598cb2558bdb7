#pragma once

#include <QString>
#include <QStringView>

// The parts of an address as written, read once: where its scheme, authority, host,
// path, query and fragment lie. Nothing is decoded or normalised and letter case is
// kept; the link scan's and the image adjustment's rules (siteaddress.h) are built on
// it. For addresses that are compared or fetched, see WebAddress.
class WrittenAddress
{
public:
    // Reads text; any text can be read (one without a scheme has no scheme and no
    // authority, and is all path up to its "?" or "#").
    explicit WrittenAddress(const QString& text);

    // Length of the scheme text begins with, without its ":" ("mailto" for "mailto:x");
    // 0 when it has none: a scheme is a letter, then letters, digits, "+", "-" or ".",
    // then ":" (RFC 3986), so "1ab:x" and ":x" have none.
    static qsizetype schemeLength(QStringView text);
    // "http" or "https" in any letter case.
    static bool isWebScheme(QStringView scheme);

    // The scheme as written ("HTTP"), "" when the text does not begin with one.
    QStringView scheme() const { return QStringView(m_text).left(m_schemeLength); }
    bool hasScheme() const { return m_schemeLength > 0; }
    // The scheme is http or https in any letter case.
    bool isWeb() const;

    // The text has "scheme://" and so an authority (perhaps empty: "file:///x").
    bool hasAuthority() const { return m_authorityStart >= 0; }
    // "scheme://authority" as written, "" without an authority.
    QStringView origin() const;
    // The host: user name, password and port dropped, an IPv6 literal kept in its
    // brackets ("[::1]"), letter case kept; "" without an authority.
    QStringView host() const;

    // Where the path begins (after the authority, else after the scheme's ":"); it ends
    // at the "?" or "#" that follows, or the end.
    qsizetype pathStart() const { return m_pathStart; }

    // The text without its fragment; without its query and fragment.
    QStringView withoutFragment() const { return QStringView(m_text).left(m_fragmentStart); }
    QStringView withoutQuery() const { return QStringView(m_text).left(m_pathEnd); }

    // The folder that relative values are put behind: the text up to and including the
    // last "/" of its path; origin() + "/" when it has an authority and an empty path;
    // "" when the part before its query has no "/".
    QString folder() const;

private:
    QString m_text;
    qsizetype m_schemeLength = 0;
    qsizetype m_authorityStart = -1;
    qsizetype m_pathStart = 0;
    qsizetype m_pathEnd = 0;
    qsizetype m_fragmentStart = 0;
};
