#pragma once

#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <memory>

namespace Ferrow {
class AppModel;
}

// The root models the snapshot scenes start from: filled with fixed sample remotes, accounts, meters
// and jobs through the models' own sample hooks; nothing runs, nothing of the user's is read.
namespace Ferrow::Snapshot {

// What a sample root model shows of its remotes and their accounts.
struct PictureInput {
    QList<RcloneKit::Remote> remotes;
    QHash<QString, RcloneKit::RemoteFacts> facts;
    // Account names as the user typed them, by remote.
    QHash<QString, QString> names;
    // The address each remote signs in as.
    QHash<QString, QString> detected;
    // Remotes whose account check is under way.
    QSet<QString> checking;
};

// The plain sample model: rclone and its sample remotes, settings in memory.
std::unique_ptr<AppModel> defaultApp();
// A sample model showing exactly `input`, its daily meter empty.
std::unique_ptr<AppModel> pictureApp(const PictureInput& input);
// Ten remotes of four kinds, one upload running.
std::unique_ptr<AppModel> mainApp();
// Every name as long or as odd as it gets, failures and limits reached.
std::unique_ptr<AppModel> worstApp();
// Eight shared drives on one account.
std::unique_ptr<AppModel> manyApp();

// A job titled "Kickoff_v3" in `state`; a running one has figures, started five minutes ago.
std::shared_ptr<RcloneKit::TransferJob> job(RcloneKit::JobPlan::Kind kind, const QString& source,
                                            const QString& destination, RcloneKit::TransferJob::State state);
// A drawn head and shoulders on a square of `background`, 128 points wide.
QImage samplePortrait(const QColor& background, const QColor& skin);

// Facts of a remote of `type` with nothing else known.
RcloneKit::RemoteFacts typeOnly(const QString& type);

} // namespace Ferrow::Snapshot
