#pragma once

#include "RcloneKit/Listing/FileKind.h"

#include <QString>

namespace RcloneKit {

// The report an upload leaves next to itself on the remote.
struct UploadReport {
    // The start of every report file's name; the listing rules own it, since they sort reports apart.
    static const QString& filePrefix() { return uploadReportPrefix(); }
};

} // namespace RcloneKit
