/*
 * Gives a test its own cache folder, runtime folder and settings for a real rclone, with small
 * file and waiting helpers beside it. SetUp() notes two environment variables, lets the base class
 * choose the program, then redirects the variables and probes that program; TearDown() restores
 * what was noted.
 */
#include "support/RcloneRuns.h"

#include "RcloneKit/Core/RcloneFeatures.h"
#include "RcloneKit/Core/RcloneLocator.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace FerrowTest {

namespace {

// Nullopt means unset, which putBack() must tell apart from a variable set to an empty value.
std::optional<QByteArray> variable(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
}

void putBack(const char* name, const std::optional<QByteArray>& was)
{
    if (was)
        qputenv(name, *was);
    else
        qunsetenv(name);
}

} // namespace

void RcloneRuns::SetUp()
{
    // Noted before the early return below: GoogleTest runs TearDown() after a skipped or failed
    // SetUp() too, and an empty note there would unset the variable.
    m_cacheWas = variable("RCLONE_CACHE_DIR");
    m_runtimeWas = variable("XDG_RUNTIME_DIR");
    BothRclones::SetUp();
    // A skip or fatal failure in the base returns only from the base's function, so it has to be
    // asked for here.
    if (IsSkipped() || HasFatalFailure())
        return;
    qputenv("RCLONE_CACHE_DIR", QFile::encodeName(config.folder() + QStringLiteral("/cache")));
    ASSERT_TRUE(m_runtime.isValid());
    ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    const auto install = runTask(RcloneKit::RcloneLocator::probe(
        program(), RcloneKit::RcloneLocator::probeLimit, RcloneKit::RcloneInstall::Origin::found));
    ASSERT_TRUE(install.has_value());
    settings.executable = install->url;
    settings.configPath = config.configPath();
    settings.features = RcloneKit::RcloneFeatures::of(install->version);
}

void RcloneRuns::TearDown()
{
    putBack("RCLONE_CACHE_DIR", m_cacheWas);
    putBack("XDG_RUNTIME_DIR", m_runtimeWas);
}

void write(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so a limit of zero still gets one look and a late
    // success still counts.
    while (!condition()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace FerrowTest
