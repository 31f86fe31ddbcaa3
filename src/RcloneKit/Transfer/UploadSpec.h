#pragma once

#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/UploadOptions.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace RcloneKit {

// What one upload task sends and where: the chosen files and folders of this computer, in the order
// chosen, into one remote folder, with the task's options. Its JSON form lives in the upload-task
// store and in the open questions, so it is a file format.
struct UploadSpec {
    // The task's name as shown and reported.
    QString name;
    QList<LocalItem> items;
    RemoteLocation destination;
    UploadOptions options;
    // Files already at the destination are left untouched (the planner's keeping choice).
    bool keepsExisting = false;
    // When the passes are done the user is asked about the files kept because they were there.
    bool asksWhenKept = false;

    UploadSpec() = default;
    // Without a name the task is named after its items (see defaultName).
    UploadSpec(std::optional<QString> name, QList<LocalItem> items, RemoteLocation destination,
               UploadOptions options, bool keepsExisting = false, bool asksWhenKept = false);

    // One item: its file or folder name; any other number: "3 items", "1,500 items", "0 items".
    static QString defaultName(const QList<LocalItem>& items);

    // The options have the shape of an immediate upload (a report, no wait for quiet, no check
    // passes): the user's choice for files that are there already applies to the task's copies.
    bool followsClashPolicy() const;

    // "name", "items", "destination", "options" and "keepsExisting" always; "asksWhenKept" only when
    // set.
    QJsonObject toJson() const;
    // The first four keys are required; a missing truth value reads as false.
    static std::optional<UploadSpec> fromJson(const QJsonObject& object);

    bool operator==(const UploadSpec&) const = default;
};

} // namespace RcloneKit
