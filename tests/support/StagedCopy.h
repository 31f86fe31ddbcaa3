#pragma once

#include "RcloneKit/Updates/App/AppUpdateFolders.h"
#include "RcloneKit/Updates/App/AppVerifier.h"

namespace FerrowTest {

// A package digest that stands for the signed manifest's in tests that never download.
inline QString samplePackageDigest()
{
    return QString(64, QLatin1Char('a'));
}

// Marks the copy that now lies in "stage" as the stager does: its version, the package's digest and
// the digest of its tree as it is now.
inline bool markStaged(const RcloneKit::AppUpdateFolders& folders, const RcloneKit::AppUpdateConfig& config,
                       const QString& version, const QString& package = samplePackageDigest())
{
    const std::optional<QString> tree = RcloneKit::AppVerifier::treeDigest(folders.stagedApp(config));
    return tree && folders.markStaged({*RcloneKit::AppVersion::from(version), package, *tree});
}

} // namespace FerrowTest
