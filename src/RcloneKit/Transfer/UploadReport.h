#pragma once

#include <QString>

namespace RcloneKit {

// The report an upload leaves next to itself on the remote.
struct UploadReport {
    // Every report file's name begins with this, then a blank, the date and time year first without
    // colons, and ".txt". The listing rules recognise reports by exactly this prefix.
    static inline const QString filePrefix = QStringLiteral("!UPLOAD FINISHED REPORT");
};

} // namespace RcloneKit
