#pragma once

#include "RcloneKit/Core/RcloneSettings.h"
#include "support/Paths.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace FerrowTest {

// Writes a scenario for the fake-rclone helper and says where the helper is. Each scenario imitates
// one rclone version, for what neither real rclone (RealRclone.h) can show; see fake-rclone/main.cpp
// for the format.
//
//   FakeRclone fake;
//   fake.scenario("version v1.75.0\ncommand lsjson\nstdout [\nexit 3\n");
//   run(fake.program(), {...}, fake.environment());
class FakeRclone {
public:
    FakeRclone();
    ~FakeRclone();
    FakeRclone(const FakeRclone&) = delete;
    FakeRclone& operator=(const FakeRclone&) = delete;

    static QString program() { return FerrowTest::fakeRcloneProgram(); }

    void scenario(const QString& text);
    QString scenarioPath() const;
    // Where the helper writes its argument list, one argument a line, for assertions.
    QString argvPath() const;
    QStringList recordedArguments() const;

    // The environment that points the helper at the scenario and the argv file.
    QProcessEnvironment
    environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // Puts that environment into this process's own, for code that starts the helper itself (a job,
    // a queue); what it put there goes with the object.
    void exportEnvironment();
    // Settings that run the helper on a configuration, as rclone of `version` would be gated.
    static RcloneKit::RcloneSettings settings(const QString& configPath, const QString& version);

private:
    QTemporaryDir m_dir;
    QStringList m_exported;
};

} // namespace FerrowTest
