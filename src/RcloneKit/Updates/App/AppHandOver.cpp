#include "RcloneKit/Updates/App/AppHandOver.h"

#include "RcloneKit/Updates/App/AppVerifier.h"
#include "RcloneKit/Updates/App/LimitedProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace RcloneKit {

namespace {

constexpr auto kRound = 100ms;
constexpr qint64 kMostInfoBytes = 65'536;

QString executableOf(const QString& install, const AppUpdateConfig& config)
{
    return QDir(install).filePath(u"bin/"_s + config.executable);
}

QString versionText(const std::optional<AppVersion>& version)
{
    return version ? version->text() : u"?"_s;
}

QJsonObject appInfo(const QString& install)
{
    QFile file(QDir(install).filePath(u"app-info.json"_s));
    if (QFileInfo(file.fileName()).size() > kMostInfoBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A rename on one filesystem, with the system's own words for why it did not happen.
std::optional<QString> move(const QString& from, const QString& to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(errno));
}

void syncFolderOf(const QString& path)
{
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

bool isMissing(const QString& path)
{
    struct stat facts {};
    return ::lstat(QFile::encodeName(path).constData(), &facts) != 0 && errno == ENOENT;
}

// Swaps two folders in one step. None on success; else the system's words, with `unsupported` set
// when the file system cannot swap (its caller then takes two renames).
std::optional<QString> exchange(const QString& a, const QString& b, bool& unsupported)
{
    unsupported = false;
    if (::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                    RENAME_EXCHANGE) == 0) {
        syncFolderOf(a);
        syncFolderOf(b);
        return std::nullopt;
    }
    unsupported = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Moves the new copy `thisApp` to `target` and the old copy `oldApp` to `previous`, never leaving both
// places without a program. Where the new copy takes the old one's own place, the two change places in
// one step and the old copy then goes on from the stage. Where the file system cannot swap, two
// renames, with the swap recorded first, so that a process killed between them leaves the next start
// enough to put the old copy back. False (the note written, everything where it was) on a failure.
bool putInPlace(const QString& thisApp, const QString& oldApp, const QString& target, const QString& previous,
                const AppUpdateFolders& folders)
{
    const auto moveOldAside = [&](const QString& from) {
        if (const std::optional<QString> error = move(from, previous)) {
            folders.log(u"finish: the old app could not be moved: "_s + *error);
            return false;
        }
        syncFolderOf(previous);
        return true;
    };
    const auto couldNotPlace = [&](const QString& error) {
        folders.log(u"finish: the new app could not be put in place: "_s + error);
        return false;
    };
    if (target != oldApp) {
        // The new name is free: the new copy is in place before the old one leaves.
        if (const std::optional<QString> error = move(thisApp, target))
            return couldNotPlace(*error);
        syncFolderOf(target);
        if (!moveOldAside(oldApp)) {
            move(target, thisApp);
            return false;
        }
        return true;
    }
    folders.markSwap({oldApp, previous});
    bool unsupported = false;
    if (const std::optional<QString> error = exchange(thisApp, oldApp, unsupported); !error) {
        folders.log(u"finish: the new app took the old one's place in one step"_s);
        const bool aside = moveOldAside(thisApp);
        if (!aside)
            exchange(thisApp, oldApp, unsupported);
        folders.clearSwap();
        return aside;
    } else if (!unsupported) {
        folders.clearSwap();
        return couldNotPlace(*error);
    }
    folders.log(u"finish: this file system cannot swap two folders in one step: two renames"_s);
    if (!moveOldAside(oldApp)) {
        folders.clearSwap();
        return false;
    }
    if (const std::optional<QString> error = move(thisApp, oldApp)) {
        // The record stays while the old copy is not back: the next start puts it back.
        if (!move(previous, oldApp)) {
            syncFolderOf(oldApp);
            folders.clearSwap();
        }
        return couldNotPlace(*error);
    }
    syncFolderOf(oldApp);
    folders.clearSwap();
    return true;
}

// Puts the old copy in `previous` back in `oldApp` and the new one at `target` into `failedCopy`, never
// leaving both places without a program, as `putInPlace` does. False when the old copy could not go
// back.
bool putBack(const QString& previous, const QString& oldApp, const QString& target, const QString& failedCopy,
             const AppUpdateFolders& folders)
{
    const auto couldNotPutBack = [&](const QString& error) {
        folders.log(u"finish: the old app could not be put back: "_s + error + u" (it is in "_s + previous +
                    u")"_s);
        return false;
    };
    const auto removeNew = [&](const QString& at) {
        if (move(at, failedCopy))
            QDir(at).removeRecursively();
    };
    if (target != oldApp) {
        if (const std::optional<QString> error = move(previous, oldApp))
            return couldNotPutBack(*error);
        syncFolderOf(oldApp);
        removeNew(target);
        return true;
    }
    folders.markSwap({oldApp, previous});
    bool unsupported = false;
    if (const std::optional<QString> error = exchange(previous, oldApp, unsupported); !error) {
        folders.clearSwap();
        // The new copy now lies where the old one was kept.
        removeNew(previous);
        return true;
    } else if (!unsupported) {
        folders.clearSwap();
        return couldNotPutBack(*error);
    }
    removeNew(target);
    // Until the old copy is back the record stays: the next start puts it back.
    if (const std::optional<QString> error = move(previous, oldApp))
        return couldNotPutBack(*error);
    syncFolderOf(oldApp);
    folders.clearSwap();
    return true;
}

// A copy launched to be watched. Its QProcess is its only handle: the number is never looked up
// again, so a copy that ended at once is never mistaken for whatever gets its number next.
std::unique_ptr<QProcess> launch(const QString& program, const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    process->waitForStarted();
    return process;
}

// A launched copy that is to outlive this process: its QProcess would stop it when destroyed.
void letGo(std::unique_ptr<QProcess> process)
{
    // Held from a list that is never destroyed, so they stay reachable (and unstopped) to the end.
    static auto* const kept = new QList<QProcess*>;
    kept->append(process.release());
}

QString whyNotStarted(const QProcess& process)
{
    return process.error() == QProcess::FailedToStart ? u"it could not be run"_s : u"it ended at once"_s;
}

void relaunchOld(const QString& oldApp, const AppUpdateConfig& config, const AppUpdateFolders& folders,
                 const QStringList& passOn)
{
    QProcess process;
    process.setProgram(executableOf(oldApp, config));
    process.setArguments(passOn);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        folders.log(u"finish: "_s + oldApp + u" would not start: it could not be run"_s);
}

} // namespace

bool AppHandOver::hasEnded(qint64 pid)
{
    if (pid <= 0)
        return true;
    QFile stat(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (!stat.open(QIODevice::ReadOnly))
        return !QFileInfo::exists(stat.fileName());
    // "<pid> (<name>) <state> …": the name may hold anything, so the state follows its last ")".
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    return line.at(close + 2) == 'Z' || line.at(close + 2) == 'X';
}

void AppHandOver::recover(const AppUpdateConfig& config, const AppUpdateFolders& folders)
{
    const std::optional<AppUpdateFolders::Swap> swap = folders.swap();
    if (!swap)
        return;
    if (!isMissing(swap->install)) {
        folders.clearSwap();
        return;
    }
    const QFileInfo kept(swap->previous);
    if (AppUpdateFolders::folderProblem(kept.absolutePath()) ||
        AppUpdateFolders::folderProblem(QFileInfo(kept.absolutePath()).absolutePath()) ||
        AppVerifier::problem(swap->previous, config, std::nullopt)) {
        folders.log(u"a swap was cut off and "_s + swap->install +
                    u" is empty, but no copy is there to put back"_s);
        return;
    }
    if (const std::optional<QString> error = move(swap->previous, swap->install)) {
        folders.log(u"a swap was cut off: "_s + swap->previous + u" could not be put back in "_s +
                    swap->install + u": "_s + *error);
        return;
    }
    syncFolderOf(swap->install);
    folders.clearSwap();
    folders.log(u"a swap was cut off: the copy in "_s + swap->previous + u" is back in "_s + swap->install);
}

std::optional<AppVersion> AppHandOver::installVersion(const QString& install)
{
    const QJsonValue said = appInfo(install).value(u"version"_s);
    return said.isString() ? AppVersion::from(said.toString()) : std::nullopt;
}

QCoro::Task<AppHandOver::Result> AppHandOver::start(AppVersion version, QString currentApp,
                                                    AppUpdateConfig config, AppUpdateFolders folders,
                                                    QStringList passOn,
                                                    std::shared_ptr<ContinuousClock> clock)
{
    const QString v = version.text();
    // From here on the loop treats this version as tried, whatever happens next.
    folders.setTried(version);

    const QString staged = folders.stagedApp(config);
    // A folder someone else may write into is neither used nor emptied: it is not ours to clean.
    if (const std::optional<QString> problem = folders.problem()) {
        folders.log(u"the unpacked version "_s + v + u" is refused: "_s + *problem);
        co_return Result::refused(*problem);
    }
    // Nor is a copy others may change: emptying it would walk folders they could swap for links.
    if (const std::optional<QString> problem = AppVerifier::treeProblem(staged)) {
        folders.log(u"the unpacked version "_s + v + u" is refused: "_s + *problem);
        co_return Result::refused(*problem);
    }
    // Hashed again here, just before the self-check runs its program: "ready.json" alone proves
    // nothing of what lies beside it now.
    if (const std::optional<QString> problem = AppVerifier::stagedProblem(folders, config, version)) {
        folders.log(u"the unpacked version "_s + v + u" is refused: "_s + *problem);
        folders.cleanStage();
        co_return Result::refused(*problem);
    }
    const QString program = executableOf(staged, config);
    // Kept out of the awaited call: the compiler mishandles a braced list inside a co_await.
    QStringList selfcheck;
    selfcheck.append(u"--update-selfcheck"_s);
    const LimitedProcess::Outcome check =
        co_await LimitedProcess::run(program, selfcheck, 10s, CancelToken(), std::move(clock));
    if (check.kind != LimitedProcess::Outcome::Kind::finished || check.status != 0 ||
        check.output != u"ok "_s + v) {
        folders.log(u"version "_s + v + u" would not start"_s);
        co_return Result::failed(u"it would not start"_s);
    }
    std::unique_ptr<QProcess> launched =
        launch(program, QStringList{u"--finish-update"_s, currentApp,
                                    QString::number(QCoreApplication::applicationPid())} +
                            passOn);
    if (launched->error() == QProcess::FailedToStart) {
        folders.log(u"the new copy would not take over: "_s + whyNotStarted(*launched));
        co_return Result::failed(u"it would not take over"_s);
    }
    // Looked at while the child is still ours: until it is reaped its number cannot pass to another.
    if (launched->state() == QProcess::Running &&
        AppVerifier::runningIsOurs(launched->processId(), program)) {
        folders.log(u"handing over to version "_s + v);
        letGo(std::move(launched));
        co_return Result::handedOver();
    }
    folders.log(u"what was started to take over is not our signed app: it is stopped"_s);
    if (launched->state() == QProcess::Running) {
        launched->terminate();
        if (!launched->waitForFinished(1000))
            launched->kill();
        launched->waitForFinished(1000);
    }
    co_return Result::refused(u"what started is not ours"_s);
}

int AppHandOver::finish(const QString& oldApp, qint64 oldPid, const QString& thisApp,
                        const AppUpdateConfig& config, const AppUpdateFolders& folders, FinishTimes times,
                        const QStringList& passOn)
{
    const std::optional<AppVersion> mine = installVersion(thisApp);
    const QString t = versionText(mine);
    folders.log(u"finish: "_s + thisApp + u" ("_s + t + u") takes the place of "_s + oldApp +
                u" (process "_s + QString::number(oldPid) + u")"_s);

    const QString staged = QFileInfo(folders.stagedApp(config)).canonicalFilePath();
    if (staged.isEmpty() || QFileInfo(thisApp).canonicalFilePath() != staged) {
        folders.log(u"finish: this is not the copy an app unpacked for it: nothing done"_s);
        return 1;
    }
    if (appInfo(oldApp).value(u"identifier"_s) != config.identifier) {
        folders.log(u"finish: "_s + oldApp + u" is not "_s + config.identifier + u": nothing done"_s);
        return 1;
    }

    for (std::chrono::milliseconds waited{0}; !hasEnded(oldPid) && waited < times.waitForOld;
         waited += kRound)
        QThread::msleep(static_cast<unsigned long>(kRound.count()));
    if (!hasEnded(oldPid)) {
        folders.log(u"finish: the old app is still running: nothing done"_s);
        return 1;
    }

    const std::optional<AppVersion> old = installVersion(oldApp);
    if (!mine || !old || !(*old < *mine)) {
        folders.log(u"finish: not newer ("_s + t + u" against "_s + versionText(old) + u"): nothing done"_s);
        relaunchOld(oldApp, config, folders, passOn);
        return 1;
    }
    if (const std::optional<QString> problem = AppVerifier::stagedProblem(folders, config, *mine)) {
        folders.log(u"finish: refused: "_s + *problem);
        relaunchOld(oldApp, config, folders, passOn);
        return 1;
    }

    QString target = oldApp;
    const QFileInfo oldInfo(oldApp);
    if (config.installName && *config.installName != config.appName && oldInfo.fileName() == config.appName &&
        !QFileInfo::exists(oldInfo.dir().filePath(*config.installName))) {
        target = oldInfo.dir().filePath(*config.installName);
        folders.log(u"finish: it is put in place as "_s + *config.installName);
    }

    AppUpdateFolders::make(folders.previous());
    const QString previous = QDir(folders.previous()).filePath(config.appName);
    QDir(previous).removeRecursively();
    if (!putInPlace(thisApp, oldApp, target, previous, folders)) {
        relaunchOld(oldApp, config, folders, passOn);
        return 1;
    }
    folders.cleanStage();

    std::unique_ptr<QProcess> relaunched =
        launch(executableOf(target, config), QStringList{u"--after-update"_s} + passOn);
    if (relaunched->error() == QProcess::FailedToStart) {
        folders.log(u"finish: "_s + target + u" would not start: "_s + whyNotStarted(*relaunched));
    } else {
        for (std::chrono::milliseconds watched{0};
             relaunched->state() != QProcess::NotRunning && watched < times.stayRunning; watched += kRound)
            relaunched->waitForFinished(int(kRound.count()));
        if (relaunched->state() != QProcess::NotRunning) {
            folders.log(u"finish: version "_s + t + u" is running"_s);
            letGo(std::move(relaunched));
            return 0;
        }
        if (relaunched->exitStatus() == QProcess::NormalExit && relaunched->exitCode() == 0) {
            folders.log(u"finish: version "_s + t + u" was quit by its user: it stays"_s);
            return 0;
        }
    }

    folders.log(u"finish: version "_s + t + u" did not stay running: the old one is put back"_s);
    folders.setTried(*mine);
    AppUpdateFolders::make(folders.failed());
    const QString failedCopy = QDir(folders.failed()).filePath(config.appName);
    QDir(failedCopy).removeRecursively();
    if (putBack(previous, oldApp, target, failedCopy, folders))
        relaunchOld(oldApp, config, folders, passOn);
    QDir(folders.failed()).removeRecursively();
    return 1;
}

} // namespace RcloneKit
