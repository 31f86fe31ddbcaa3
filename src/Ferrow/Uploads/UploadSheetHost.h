#pragma once

#include "Ferrow/Browser/BrowserDrafts.h"
#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Remotes/AccountIdentity.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/LocalItem.h"
#include "RcloneKit/Transfer/MeterFigures.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace Ferrow {

// What the daily-limit preview reads of the root model: the limit of a remote's type, whose account
// a remote uploads to, that account's daily meter and the limit the user set.
class QuotaHost {
public:
    virtual ~QuotaHost() = default;

    // The bytes a day for the types with a daily upload limit; none for every other type.
    virtual std::optional<qint64> dailyLimit(const QString& type) const = 0;
    virtual std::optional<RcloneKit::AccountIdentity>
    accountIdentity(const RcloneKit::Remote& remote) const = 0;
    // None while nothing counts for the account.
    virtual std::optional<RcloneKit::MeterFigures> meterFigures(const QString& account, qint64 cap,
                                                                const QDateTime& at) const = 0;
    virtual int driveDailyLimitGB() const = 0;
    virtual QDateTime now() const = 0;
};

// What the upload sheet needs of the panel and the root model, and no more: the remotes a typed
// destination may name, why an upload may not go, the sign-in state, the pickers, and the send that
// stores the choices, closes the sheet and starts the upload.
class UploadSheetHost : public QuotaHost {
public:
    // Which kind of thing the choose button asks for: no dialog mixes files and folders.
    enum class Pick { files, folder };

    virtual QList<RcloneKit::Remote> remotes() const = 0;
    virtual QStringList remotesWithSharedWithMe() const = 0;
    virtual std::optional<RcloneKit::AccountFailure>
    accountProblem(const RcloneKit::Remote& remote) const = 0;
    virtual std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>& items,
                                                const RcloneKit::RemoteLocation& into) const = 0;
    // Opens a terminal that renews the remote's sign-in.
    virtual void signInAgain(const QString& remote) = 0;
    // The items picked in the desktop's dialog, opening at the upload folder with the button
    // "Choose"; empty when cancelled.
    virtual QList<RcloneKit::LocalItem> choose(Pick pick) = 0;
    // Stores the chosen mode's options (and the countdown of a later start), closes the sheet and
    // starts the upload or schedules its task.
    virtual void send(const UploadLaterDraft& draft, const RcloneKit::RemoteLocation& place) = 0;
    // Closes the sheet without storing anything.
    virtual void close() = 0;
};

} // namespace Ferrow
