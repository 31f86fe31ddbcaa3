#pragma once

#include "support/TempRcloneConfig.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace FerrowTest {

struct RcloneAnswer {
    QByteArray output;
    int status = -1;
};

// Runs the machine's rclone on the throw-away configuration and waits for it (tests only).
inline RcloneAnswer runRealRclone(const TempRcloneConfig& config, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(config.environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(TempRcloneConfig::rcloneProgram(), arguments + config.configArguments());
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "rclone did not finish";
        return {};
    }
    return {process.readAllStandardOutput(),
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1};
}

} // namespace FerrowTest
