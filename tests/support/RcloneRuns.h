#pragma once

#include "RcloneKit/Core/RcloneSettings.h"
#include "support/RealRclone.h"
#include "support/TempRcloneConfig.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>

namespace FerrowTest {

// Engine tests on each real rclone over a throw-away configuration. Before each test rclone's cache
// and the runtime folder (files-from lists, combined reports) are the test's own, and `settings`
// runs the probed program on that configuration; both variables are put back after it. A test that
// adds its own SetUp calls this one first and returns when it skipped or failed.
//
//   class Copies : public FerrowTest::RcloneRuns {};
//   TEST_P(Copies, …) { … RcloneService(settings) … data(u"up/a.txt"_s) … }
//   FERROW_ON_BOTH_RCLONES(Copies);
class RcloneRuns : public BothRclones {
protected:
    void SetUp() override;
    void TearDown() override;

    // A path under the configuration's data folder.
    QString data(const QString& relative) const { return config.dataFolder() + u'/' + relative; }

    TempRcloneConfig config;
    RcloneKit::RcloneSettings settings;

private:
    QTemporaryDir m_runtime;
    std::optional<QByteArray> m_cacheWas;
    std::optional<QByteArray> m_runtimeWas;
};

// Writes a file whole, its folders first; a file that cannot be written fails the test.
void write(const QString& path, const QByteArray& contents);
// A file's bytes; none when it cannot be read.
QByteArray read(const QString& path);
// Spins the event loop until the condition holds or the real time is up.
bool waitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace FerrowTest
