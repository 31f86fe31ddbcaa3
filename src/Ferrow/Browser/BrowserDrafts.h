#pragma once

#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/UploadOptions.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace Ferrow {

// What the upload sheet starts from: the chosen items, the target as shown, and when and how to send.
struct UploadLaterDraft {
    QUuid id;
    QList<RcloneKit::LocalItem> items;
    // The target place as the user reads it; the sheet resolves it when the user starts.
    QString destination;
    bool startNow = false;
    // The countdown of a later start.
    int hours = 0;
    int minutes = 0;
    RcloneKit::UploadOptions nowOptions;
    RcloneKit::UploadOptions laterOptions;

    bool operator==(const UploadLaterDraft&) const = default;
};

// A request to compare a folder of this computer with a remote folder.
struct CompareDraft {
    QUuid id;
    QString local;
    QString remote;

    bool operator==(const CompareDraft&) const = default;
};

} // namespace Ferrow
