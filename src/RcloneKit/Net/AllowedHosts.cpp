/*
 * Refuses an address at the first test it fails and accepts it only on a host match at the end. An
 * address given as text has its scheme spelling checked first, then is parsed strictly and put
 * through the same tests as a parsed one.
 */
#include "RcloneKit/Net/AllowedHosts.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

AllowedHosts::AllowedHosts(QStringList hosts, Depth depth) : m_depth(depth)
{
    for (const QString& host : hosts)
        m_hosts.append(host.toLower());
}

AllowedHosts AllowedHosts::loopbackForTests()
{
    AllowedHosts out({u"127.0.0.1"_s}, Depth::exact);
    out.m_loopback = true;
    return out;
}

bool AllowedHosts::allows(const QUrl& url) const
{
    if (!url.isValid() || url.scheme() != (m_loopback ? u"http"_s : u"https"_s))
        return false;
    // "https://@host" parses with an empty user name; any "@" in the authority is refused.
    if (!url.userInfo().isEmpty() || url.authority(QUrl::FullyEncoded).contains(u'@'))
        return false;
    if (!m_loopback && url.port() != -1 && url.port() != 443)
        return false;
    // The encoded host is in its ASCII (Punycode) form, so a listed name with other characters
    // must be given in that form to match.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return false;
    for (const QString& allowed : m_hosts) {
        if (host == allowed)
            return true;
        if (m_depth == Depth::withSubdomains && host.endsWith(u'.' + allowed))
            return true;
    }
    return false;
}

bool AllowedHosts::allows(const QString& address) const
{
    const QString scheme = m_loopback ? u"http:"_s : u"https:"_s;
    if (!address.startsWith(scheme, Qt::CaseSensitive))
        return false;
    return allows(QUrl(address, QUrl::StrictMode));
}

} // namespace RcloneKit
