#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace RcloneKit {

// Where a locked-down client may send: https on its own port to one of a few hosts, with no user
// name or password in the address. Requests that carry a token or fetch what a service names must
// never go anywhere else, so the check runs before any traffic and again for every redirect.
class AllowedHosts {
public:
    enum class Depth {
        // The host must be one of the names.
        exact,
        // The host may also lie below one of the names, at any depth ("a.b.name"), but a host that
        // merely ends in the same letters ("xname") may not.
        withSubdomains,
    };

    // Names are compared lower-cased.
    AllowedHosts(QStringList hosts, Depth depth);

    // The form tests use in place of the real hosts: plain http to 127.0.0.1 on any port and nothing
    // else, so a loopback fake can stand in for a service, while nothing in the clear can ever leave
    // this computer.
    static AllowedHosts loopbackForTests();

    bool allows(const QUrl& url) const;
    // The address as written: its scheme must be spelled exactly ("HTTPS:" is refused), which a
    // parsed address no longer tells.
    bool allows(const QString& address) const;

    const QStringList& hosts() const { return m_hosts; }
    bool isLoopbackForTests() const { return m_loopback; }

private:
    QStringList m_hosts;
    Depth m_depth;
    bool m_loopback = false;
};

} // namespace RcloneKit
