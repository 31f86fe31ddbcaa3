#pragma once

#include "RcloneKit/Util/SecretStore.h"

#include <memory>

namespace Ferrow {

// The desktop's Secret Service (GNOME Keyring, KeePassXC, KWallet's bridge) through libsecret. A read
// searches without unlocking, tells a locked item from a missing one, and asks for one unlock; an
// item still locked then, no service and no session bus are all "unavailable". The blocking libsecret
// calls run one at a time on a worker thread of the store's own and are awaited. Only a real launch
// makes one; every other run uses a memory store.
class LibSecretStore final : public RcloneKit::SecretStore {
public:
    // On the session bus (DBUS_SESSION_BUS_ADDRESS), found at the first call.
    LibSecretStore();
    // Cancels what runs (an unlock prompt included) and waits for the worker.
    ~LibSecretStore() override;
    LibSecretStore(const LibSecretStore&) = delete;
    LibSecretStore& operator=(const LibSecretStore&) = delete;

    QCoro::Task<RcloneKit::SecretLookup> lookup(QString service, QString account) override;
    QCoro::Task<bool> store(QString service, QString account, QByteArray secret) override;
    QCoro::Task<bool> remove(QString service, QString account) override;

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
};

} // namespace Ferrow
