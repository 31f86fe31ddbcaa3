/*
 * Finds the two rclone programs, runs them as child processes and turns a missing one into a
 * reason to skip or fail. missingRclone() leans on rcloneVersion(), whose remembered answers also
 * serve the fixture, so the check before each test stays cheap. runRealRclone() and revealedBy()
 * start a new process per call, block until it ends and report a hang as a test failure.
 */
#include "support/RealRclone.h"
#include "support/Paths.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

namespace FerrowTest {

QString realRclone()
{
    return QStandardPaths::findExecutable(QStringLiteral("rclone"));
}

QString newestRclone()
{
    QString path = qEnvironmentVariable("FERROW_NEWEST_RCLONE");
    if (path.isEmpty())
        path = FerrowTest::newestRcloneDefault();
    // An executable that gives no version counts as missing too, so callers have only the empty
    // path to test for.
    if (!QFileInfo(path).isExecutable() || rcloneVersion(path).isEmpty())
        return {};
    return path;
}

QString rcloneProgram(RealRclone which)
{
    return which == RealRclone::debian ? realRclone() : newestRclone();
}

QString rcloneVersion(const QString& program)
{
    static QMutex mutex;
    static QHash<QString, QString> known;
    // Held while the program runs, so two threads asking at once do not start it twice; the second
    // waits for the first one's answer.
    QMutexLocker lock(&mutex);
    if (const auto it = known.constFind(program); it != known.constEnd())
        return *it;
    QString version;
    if (!program.isEmpty()) {
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program, {QStringLiteral("version")});
        if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0) {
            // Only the first line counts: "rclone v1.60.1-DEV" loses its 8 leading characters and
            // gives "1.60.1-DEV". Other text leaves the version empty.
            const QString first = QString::fromUtf8(process.readAllStandardOutput()).section(u'\n', 0, 0);
            if (first.startsWith(QLatin1String("rclone v")))
                version = first.mid(8).trimmed();
        } else {
            // Reached after a timeout, a failed start or a non-zero exit. The kill ends a program
            // that hangs, and the wait lets it finish before the QProcess is destroyed.
            process.kill();
            process.waitForFinished();
        }
    }
    // Failures are remembered as well, so a program that did not run is not tried again under the
    // same path in this process.
    known.insert(program, version);
    return version;
}

QString missingRclone(RealRclone which)
{
    if (which == RealRclone::debian)
        return realRclone().isEmpty() || rcloneVersion(realRclone()).isEmpty()
                   ? QStringLiteral(
                         "Debian's rclone is not on PATH or does not run: scripts/setup installs it.")
                   : QString();
    return newestRclone().isEmpty()
               ? QStringLiteral("The newest rclone of Debian's unstable suite is missing or does not run: "
                                "scripts/fetch-newest-rclone fetches it and scripts/test names it in "
                                "FERROW_NEWEST_RCLONE.")
               : QString();
}

bool underCi()
{
    // Unset, empty and "0" mean no; other values mean yes, so even CI=false counts as CI.
    const QString ci = qEnvironmentVariable("CI");
    return !ci.isEmpty() && ci != QLatin1String("0");
}

void PrintTo(RealRclone which, std::ostream* out)
{
    *out << (which == RealRclone::debian ? "Debian's rclone" : "the newest rclone");
}

std::string rcloneTestName(const ::testing::TestParamInfo<RealRclone>& info)
{
    return info.param == RealRclone::debian ? "Debian" : "Newest";
}

RcloneAnswer runRealRclone(const TempRcloneConfig& config, const QStringList& arguments,
                           const QString& program)
{
    QProcess process;
    process.setProcessEnvironment(config.environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments + config.configArguments());
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "rclone did not finish";
        return {};
    }
    // A crash is given as status -1. A non-zero exit is left for the caller to judge, whereas
    // revealedBy() makes it a test failure.
    return {process.readAllStandardOutput(),
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError()};
}

QString revealedBy(const TempRcloneConfig& config, const QString& obscured, const QString& program)
{
    // The configuration comes through the environment: nothing may follow the "--".
    QProcess process;
    process.setProcessEnvironment(config.environment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, {QStringLiteral("reveal"), QStringLiteral("--"), obscured});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "rclone reveal did not finish";
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << "rclone reveal failed: " << process.readAllStandardError().constData();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void BothRclones::SetUp()
{
    // The macro returns from SetUp() when it skips or fails, so the program and version stay empty
    // then.
    FERROW_NEED_RCLONE(GetParam());
    m_program = rcloneProgram(GetParam());
    m_version = rcloneVersion(m_program);
    RecordProperty("rclone", (m_program + u' ' + m_version).toStdString());
}

} // namespace FerrowTest
