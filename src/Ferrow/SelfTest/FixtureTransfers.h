#pragma once

#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

class UploadTask;
struct SelfTestRun;

namespace SelfTest {

// What the fixture road's upload leaves for the steps after it: the folder made on this computer and
// sent, and the task with whether it ended in time.
struct FixtureUpload {
    std::optional<QString> renderFolder;
    QPointer<UploadTask> task;
    bool finished = false;
};

// The first file of the fixture's listing downloaded through the panel's own command into a scratch
// folder (removed after its line), then two small files sent as a scheduled upload into
// "fx:SelfTestUpload" through the upload-later entry, and waited for.
QCoro::Task<FixtureUpload> downloadAndUpload(SelfTestRun& run);

// What the upload left: its end and figures, the checksum proof and the report's file tree, the
// report inside the uploaded folder and not beside it, the folder back under its own name, and
// whether this computer may sleep again.
QCoro::Task<void> uploadResults(SelfTestRun& run, const FixtureUpload& upload);

} // namespace SelfTest

} // namespace Ferrow
