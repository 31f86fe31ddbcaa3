#include "Ferrow/SelfTest/SelfTest.h"

#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

Environment environment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment out;
    for (const QString& name : system.keys())
        out.insert(name, system.value(name));
    return out;
}

std::optional<QString> reportPath(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--selftest"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

QString firstLineOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

bool usesRealConfiguration(const Environment& environment,
                           const std::function<QString(const QString& path)>& firstLine)
{
    if (environment.contains(QStringLiteral("FR_SELFTEST_FACTS")) ||
        environment.contains(QStringLiteral("FR_SELFTEST_REMOTE")))
        return true;
    const QString config = environment.value(QStringLiteral("RCLONE_CONFIG"));
    if (config.isEmpty() || environment.value(QStringLiteral("FR_SELFTEST_FIXTURE")) != QLatin1String("1"))
        return true;
    const QString first = firstLine ? firstLine(config) : firstLineOf(config);
    return first != QLatin1String(fixtureMarker);
}

bool runsUpdateCheck(const Environment& environment)
{
    return environment.value(QStringLiteral("FR_SELFTEST_UPDATE")) == QLatin1String("1");
}

bool asksServices(const Environment& environment)
{
    if (!environment.contains(QStringLiteral("FR_SELFTEST_FACTS")))
        return false;
    const auto accounts = environment.constFind(QStringLiteral("FR_SELFTEST_ACCOUNTS"));
    return accounts == environment.cend() || *accounts != QLatin1String("0");
}

namespace {

QStringList& madeFolders()
{
    static QStringList made;
    return made;
}

} // namespace

std::optional<QString> scratchFolder(const QString& word)
{
    const QString prefix =
        word.isEmpty() ? QStringLiteral("Ferrow-selftest-") : QStringLiteral("Ferrow-selftest-%1-").arg(word);
    if (const std::optional<QString> root = PrivateFolder::runtime()) {
        const QString path =
            QDir(*root).filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        // A name that is there already is somebody else's: only a folder made here is used.
        if (!QFileInfo::exists(path) && PrivateFolder::ensurePrivate(path)) {
            madeFolders().append(path);
            return path;
        }
    }
    // Without Ferrow's private folder: a new folder of this user alone under a name nobody can guess.
    QTemporaryDir made(QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!made.isValid())
        return std::nullopt;
    made.setAutoRemove(false);
    madeFolders().append(made.path());
    return made.path();
}

void removeScratchFolders()
{
    for (const QString& path : std::as_const(madeFolders()))
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
    madeFolders().clear();
}

QCoro::Task<bool> wait(ContinuousClock& clock, double seconds, std::function<bool()> condition,
                       CancelToken token)
{
    const ContinuousClock::Instant deadline = clock.now() + RcloneKit::seconds(seconds);
    const ContinuousClock::Duration poll = std::chrono::milliseconds(50);
    while (clock.now() < deadline && !token.isCancelled()) {
        if (condition())
            co_return true;
        const ContinuousClock::Instant next = std::min(clock.now() + poll, deadline);
        co_await clock.sleepUntil(next, token);
    }
    co_return condition();
}

} // namespace Ferrow::SelfTest
