#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Core/RcloneArch.h"
#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Process/ProcessResult.h"
#include "RcloneKit/Updates/Release.h"
#include "RcloneKit/Updates/UpdateFailure.h"
#include "RcloneKit/Updates/UpdateNetwork.h"
#include "RcloneKit/Updates/UpdateState.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// A way to bring a release's program into a folder the updater gives, as the file "rclone" in it.
// Failures are thrown as UpdateFailure; a cancelled caller gets CancellationError.
class ReleaseFetcher {
public:
    // A fraction from 0 to 1, or none while the size is unknown.
    using Progress = std::function<void(std::optional<double>)>;

    virtual ~ReleaseFetcher() = default;
    // How a program brought by this fetcher was proved genuine.
    virtual UpdateCheck checkedBy() const = 0;
    virtual QCoro::Task<void> fetch(QString version, RcloneArch arch, QString into, Progress progress,
                                    CancelToken token) = 0;
};

// Runs a program with a hard time limit on a clock that counts through suspend: a run that outlives it
// is stopped and `timedOut` is thrown; a run that ends first returns its result whatever its status.
namespace DeadlineProcess {
QCoro::Task<ProcessResult> run(QString executable, QStringList arguments,
                               std::optional<QProcessEnvironment> environment,
                               std::chrono::milliseconds deadline, CancelToken token = {},
                               std::shared_ptr<ContinuousClock> clock = {});
}

namespace FileDigest {
// The SHA-256 of the file's bytes as 64 lower-case hexadecimal digits, read 1 MiB at a time, so a
// release archive never sits in memory whole. Throws std::runtime_error when the file cannot be read.
QString sha256(const QString& path);
} // namespace FileDigest

// Asks an rclone already on this computer to fetch the release with its own self-update, which checks
// the release's signature.
class SelfUpdateFetcher final : public ReleaseFetcher {
public:
    SelfUpdateFetcher(RcloneInstall engine, std::chrono::milliseconds deadline,
                      std::optional<QProcessEnvironment> environment = std::nullopt,
                      std::shared_ptr<ContinuousClock> clock = {});

    UpdateCheck checkedBy() const override { return UpdateCheck::rcloneSignature; }
    QCoro::Task<void> fetch(QString version, RcloneArch arch, QString into, Progress progress,
                            CancelToken token) override;

    // "--config <folder>/none.conf --ask-password=false selfupdate --version <v> --output <folder>/rclone":
    // the configuration file is never made, so the run reads nothing of the user's.
    static QStringList arguments(const QString& version, const QString& folder);
    // rclone's own environment of a service over the program, without RCLONE_CONFIG_PASS, even when
    // this application was started with it.
    static QProcessEnvironment standardEnvironment(const RcloneInstall& engine);
    // What a failed run's error output says, by the first group of phrases it holds; rclone 1.60.1
    // writes "Error: …", newer ones "CRITICAL: Error: …".
    static UpdateFailure failure(const QString& standardError, const QString& version);

private:
    RcloneInstall m_engine;
    std::chrono::milliseconds m_deadline;
    std::optional<QProcessEnvironment> m_environment;
    std::shared_ptr<ContinuousClock> m_clock;
};

// Downloads the release archive and its checksum list over the update network when there is no rclone
// to ask. The list's clear signature is checked with gpgv against rclone's release key, only the
// signed text is read, the archive's SHA-256 must match it, and only the program's entry is unpacked.
// A build without the release key refuses before it asks the site for anything.
class DirectFetcher final : public ReleaseFetcher {
public:
    struct Signing {
        // A binary OpenPGP keyring holding rclone's release key.
        QString keyring;
        QString gpgv = QStringLiteral("/usr/bin/gpgv");
    };

    DirectFetcher(UpdateNetwork& network, ReleaseSource source, std::optional<Signing> signing,
                  qint64 programLimit = 300'000'000);
    // The signing of this build: the keyring named by the build, when it has one.
    static std::optional<Signing> buildSigning();

    UpdateCheck checkedBy() const override { return UpdateCheck::rcloneSignature; }
    QCoro::Task<void> fetch(QString version, RcloneArch arch, QString into, Progress progress,
                            CancelToken token) override;

    // Thins download progress to rises of at least a hundredth and the final 1; none while the size
    // is unknown.
    class ProgressGate {
    public:
        explicit ProgressGate(Progress report) : m_report(std::move(report)) {}
        void operator()(qint64 written, std::optional<qint64> total);

    private:
        Progress m_report;
        std::mutex m_lock;
        double m_last = -1;
    };

    // Unpacks exactly `entry`, a regular file of at most `limit` bytes, to `target`; false otherwise.
    static bool unpackEntry(const QString& archive, const QString& entry, const QString& target,
                            qint64 limit);

private:
    QCoro::Task<QString> signedSums(const QString& version, const QString& into, CancelToken token) const;

    UpdateNetwork& m_network;
    ReleaseSource m_source;
    std::optional<Signing> m_signing;
    qint64 m_programLimit;
};

} // namespace RcloneKit
