#include "Ferrow/SelfTest/SelfTest.h"

#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <vector>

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

const QString kScratchStart = QStringLiteral("Ferrow-selftest-");

// A scratch folder of this process and the lock beside it ("<folder>.lock"), held while the process
// lives: a later run tells a killed run's folders, whose locks are stale, from a live one's.
struct Made {
    QString path;
    std::unique_ptr<QLockFile> lock;
};

std::vector<Made>& madeFolders()
{
    static std::vector<Made> made;
    return made;
}

std::unique_ptr<QLockFile> lockOf(const QString& folder)
{
    auto lock = std::make_unique<QLockFile>(folder + QStringLiteral(".lock"));
    // Only a dead holder makes a lock stale, never its age: a run may take minutes.
    lock->setStaleLockTime(0);
    return lock;
}

} // namespace

std::optional<QString> scratchFolder(const QString& word)
{
    const QString prefix = word.isEmpty() ? kScratchStart : kScratchStart + word + QLatin1Char('-');
    if (const std::optional<QString> root = PrivateFolder::runtime()) {
        const QString path =
            QDir(*root).filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        // The lock before the folder, so that no sweep ever finds the folder without its lock held.
        std::unique_ptr<QLockFile> lock = lockOf(path);
        // A name that is there already is somebody else's: only a folder made here is used.
        if (lock->tryLock(0) && !QFileInfo::exists(path) && PrivateFolder::ensurePrivate(path)) {
            madeFolders().push_back({path, std::move(lock)});
            return path;
        }
    }
    // Without Ferrow's private folder: a new folder of this user alone under a name nobody can guess.
    QTemporaryDir made(QDir(QDir::tempPath()).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!made.isValid())
        return std::nullopt;
    made.setAutoRemove(false);
    madeFolders().push_back({made.path(), nullptr});
    return made.path();
}

void removeScratchFolders()
{
    for (Made& made : madeFolders()) {
        if (QFileInfo(made.path).isDir() && !QFileInfo(made.path).isSymLink())
            QDir(made.path).removeRecursively();
        if (made.lock)
            made.lock->unlock();
    }
    madeFolders().clear();
}

void sweepScratchFolders()
{
    const std::optional<QString> root = PrivateFolder::runtime();
    if (!root)
        return;
    const QDir folder(*root);
    const QStringList pattern{kScratchStart + QLatin1Char('*')};
    for (const QFileInfo& left :
         folder.entryInfoList(pattern, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (left.isSymLink())
            continue;
        // Taken only when no live run holds it; the lock goes with this one at the end of the turn.
        const std::unique_ptr<QLockFile> lock = lockOf(left.filePath());
        if (lock->tryLock(0))
            QDir(left.filePath()).removeRecursively();
    }
    // A lock whose folder went before a kill.
    for (const QFileInfo& left :
         folder.entryInfoList({kScratchStart + QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden)) {
        QLockFile lock(left.filePath());
        lock.setStaleLockTime(0);
        lock.tryLock(0);
    }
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
