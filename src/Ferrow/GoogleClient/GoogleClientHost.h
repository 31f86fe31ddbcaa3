#pragma once

#include "Ferrow/GoogleClient/ClientSwitchHost.h"
#include "Ferrow/Services/Desktop.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/GoogleClient/GoogleClientStore.h"
#include "RcloneKit/Setup/GoogleClient.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// What the Google client section and its sheets ask of the root model: the own client and its store,
// the reload that reads every Drive remote's client again, how many remotes a switch would move and
// what a switch run works through, the file dialog, the browser, and the owner of work nobody awaits. Keeps
// the views off the root model.
class GoogleClientHost {
public:
    virtual ~GoogleClientHost() = default;

    virtual std::optional<RcloneKit::GoogleClient> googleClient() const = 0;
    // The keyring could not say at the last load whether a client is kept (locked, dismissed, absent).
    virtual bool googleClientUnavailable() const = 0;
    virtual RcloneKit::GoogleClientStore& googleClients() const = 0;
    // Reads the client from its store again, and the remotes when it changed.
    virtual QCoro::Task<void> loadGoogleClient() = 0;
    // Drive remotes sign in through `client` from now on (none: rclone's shared one); the remotes are
    // read again so each Drive remote's client is worked out anew.
    virtual QCoro::Task<void> setGoogleClient(std::optional<RcloneKit::GoogleClient> client) = 0;
    // The Drive remotes a switch would move now.
    virtual int switchCandidateCount() const = 0;
    // What a switch run of every Drive remote works through.
    virtual ClientSwitchHost& clientSwitchHost() = 0;

    // The desktop's dialog for one file, its button titled `prompt`; none when cancelled.
    virtual std::optional<QString> chooseFile(const std::optional<QString>& startingAt,
                                              const QString& prompt) = 0;
    virtual Desktop& desktop() = 0;
    // Work a sheet starts and does not await; it ends with the root model, not with the sheet.
    virtual RcloneKit::TaskOwner& tasks() = 0;
    // Calls `react` whenever the own client or the remotes may be different, until `context` goes.
    virtual void whenChanged(QObject* context, std::function<void()> react) = 0;
};

} // namespace Ferrow
