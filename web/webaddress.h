#pragma once

#include <QString>
#include <QStringView>

class QUrl;

// An absolute address read once into its parts, to be passed on as a value instead of
// being read again from text. The parts are kept as the address's normal form writes
// them: scheme and host in small letters, the port only when it is not the scheme's
// default, "." and ".." segments gone, path, query and fragment percent-encoded from
// UTF-8. A default-constructed WebAddress is invalid.
class WebAddress
{
public:
    WebAddress() = default;

    // Reads an absolute address as a browser would: tabs and line breaks anywhere are
    // dropped, control characters and spaces around it are trimmed; in http, https and
    // ftp a "\" before the query counts as "/". Invalid when the text has no scheme,
    // when QUrl cannot read it, when an http, https or ftp address has no host, or when an
    // IPv6 host holds a zone ID ("%" inside the brackets), which browsers refuse.
    static WebAddress parse(QStringView text);

    // parse(text).normalForm(): "" when text is no absolute address.
    static QString normalForm(QStringView text);

    bool isValid() const { return m_valid; }

    // Small letters: "http".
    const QString& scheme() const { return m_scheme; }
    // The user name and password before "@", encoded; "" without.
    const QString& userInfo() const { return m_userInfo; }
    // Small letters, an IPv6 literal in its brackets ("[::1]"); "" without.
    const QString& host() const { return m_host; }
    // -1 when the address gives none or gives the scheme's default (80 http, 443 https, 21 ftp).
    int port() const { return m_port; }
    // Encoded, dot segments removed; "/" for an empty path after a host.
    const QString& path() const { return m_path; }
    // The path's last segment, percent-decoded from UTF-8 (a bad sequence as U+FFFD); ""
    // when the path ends in "/". It may hold any character, "/" and ".." too: it is never a
    // file name as it stands.
    QString lastSegment() const;
    // Encoded, without its "?"; hasQuery() tells "?" from no query.
    const QString& query() const { return m_query; }
    bool hasQuery() const { return m_hasQuery; }
    // Encoded, without its "#"; not part of normalForm().
    const QString& fragment() const { return m_fragment; }
    bool hasFragment() const { return m_hasFragment; }

    // The address has "//" and an authority after its scheme (http://h, file:///x).
    bool hasAuthority() const { return m_hasAuthority; }
    // http or https.
    bool isWeb() const;
    // Relative references can resolve against it: valid, with an authority or a path
    // from "/", and not data: or javascript:, which browsers never take for a base.
    bool canBeBase() const;

    // The one form in which addresses are listed, compared and fetched: scheme ":"
    // ["//" [user info "@"] host [":" port]] path ["?" query], without the fragment.
    // "" for an invalid address.
    const QString& normalForm() const { return m_normal; }

    // "scheme://[user info@]host[:port]" for an address with an authority; "" otherwise.
    QString origin() const;

    // The address that reference, found on a page at this address, leads to, as a
    // browser resolves it (RFC 3986, with the WHATWG rules for http and https: "\" as "/"
    // and "http:x" relative on an http page). An absolute reference is parsed on its own.
    // Invalid when this address is invalid, or cannot have relative references (data:,
    // javascript:, mailto:) and the reference is neither absolute nor fragment-only.
    WebAddress resolved(QStringView reference) const;

    // The same address with its fragment set to fragment (encoded, without "#"), or
    // without one when fragment is null.
    WebAddress withFragment(const QString& fragment) const;

private:
    static WebAddress fromUrl(const QUrl& url, bool hasAuthority);
    // resolved() by hand for a relative path of plain characters (with a query and a
    // fragment of plain characters) against an address with an authority, as QUrl would
    // resolve it; invalid for anything else, which is left to QUrl. Pages hold thousands
    // of such references (fuzz_webaddress holds the two to the same answers).
    WebAddress resolvedPlain(QStringView reference) const;

    QString m_scheme;
    QString m_userInfo;
    QString m_host;
    QString m_path;
    QString m_query;
    QString m_fragment;
    QString m_normal;
    int m_port = -1;
    bool m_hasQuery = false;
    bool m_hasFragment = false;
    bool m_hasAuthority = false;
    bool m_valid = false;
};
