#include "site.h"

#include <libpsl.h>

#include "webaddress.h"

namespace {

// The newest list of the system's and the library's own, read once for the process.
const psl_ctx_t* suffixList()
{
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

// No top-level domain is a number: a host whose last label is one is an IPv4 address, in
// whatever form, and an IPv6 one comes in brackets.
bool isIpAddress(const QString& host)
{
    if (host.startsWith(QLatin1Char('[')))
        return true;
    const QString last = host.section(QLatin1Char('.'), -1);
    if (last.isEmpty())
        return false;
    for (const QChar c : last) {
        if (!c.isDigit() && c != QLatin1Char('x') && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            return false;
    }
    return last.front().isDigit();
}

} // namespace

namespace Site {

QString of(const WebAddress& address)
{
    QString host = address.host().toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.isEmpty() || isIpAddress(host))
        return host;
    const psl_ctx_t* list = suffixList();
    if (!list)
        return host;
    const QByteArray name = host.toUtf8();
    const char* domain = psl_registrable_domain(list, name.constData());
    return domain ? QString::fromUtf8(domain) : host;
}

bool same(const WebAddress& a, const WebAddress& b)
{
    const QString site = of(a);
    return !site.isEmpty() && site == of(b);
}

} // namespace Site
