/*
 * Offers a copy that cannot replace itself, or lies among downloads or temporary files, an install
 * in the user's own folder, and starts the installed copy. facts() judges where the running copy
 * lies; offer() makes a plan of that, asks, carries it out and goes on to reopen(), which starts
 * the successor and quits. offerAtLaunch() comes to offer() after a short wait. Dialogs, file
 * steps and the process start go through the functions in Parts, which live() fills with the real
 * ones.
 */
#include "Ferrow/Updates/InstallForUser.h"

#include "Ferrow/Services/AppId.h"
#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Services/Trash.h"
#include "Ferrow/Updates/AppUpdateModel.h"
#include "Ferrow/Updates/AppUpdateSettings.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Updates/App/AppVerifier.h"
#include "RcloneKit/Util/AppPlace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

// access() also answers no on a read-only file system, which the permission bits alone would not
// show.
bool writable(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// Whether the folder may be made: the nearest folder on its way that exists may be written.
bool canMake(QString path)
{
    // With only /home/u present, /home/u/a/b climbs to /home/u, and that folder decides.
    while (!QFileInfo::exists(path)) {
        const QString up = QFileInfo(path).path();
        // The root is its own parent, so the climb has to end here or it would loop forever.
        if (up == path)
            return false;
        path = up;
    }
    // A plain file in the way fails, even a writable one.
    return QFileInfo(path).isDir() && writable(path);
}

bool within(const QString& path, const QString& folder)
{
    // Without this test the root would be empty, and each absolute path would match its trailing
    // slash.
    if (folder.isEmpty())
        return false;
    const QString root = QDir::cleanPath(folder);
    // The slash keeps /tmp2 from counting as inside /tmp.
    return path == root || path.startsWith(root + u'/');
}

JournalValue word(const QString& text)
{
    return JournalValue::word(text);
}

// $1 is the process to wait for, $2 the program to start. kill -0 sends no signal and only tests
// whether the process is there. The quotes keep a path with spaces whole, and exec puts the
// program in the shell's place.
const QString kScript = u"while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done; exec \"$2\""_s;

} // namespace

InstallForUser::InstallForUser(AppUpdateHost& host, Parts parts, QObject* parent)
    : QObject(parent), m_host(host), m_parts(std::move(parts))
{
    // offerAtLaunch() uses the clock without testing it, so one has to be set here.
    if (!m_parts.clock)
        m_parts.clock = std::make_shared<BootClock>();
}

InstallForUser::Parts InstallForUser::live()
{
    Parts parts;
    parts.running = AppUpdateSettings::runningInstall();
    parts.version = QStringLiteral(FERROW_VERSION);
    parts.home = QDir::homePath();
    parts.dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    parts.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // The fixed folders are listed as well, since TMPDIR can point tempPath() somewhere else.
    parts.temporary = {QDir::tempPath(), u"/tmp"_s, u"/var/tmp"_s, u"/dev/shm"_s};
    parts.config = AppUpdateConfig::ferrow();
    // The Trash reports failure by exception, the file steps by an optional message; none means
    // the move worked.
    parts.files = AppRelocation::Files::onDisk([](const QString& path) -> AppRelocation::Files::Error {
        try {
            Trash::move(path);
        } catch (const TrashError& error) {
            return error.errorDescription();
        }
        return std::nullopt;
    });
    parts.ask = [] {
        const std::unique_ptr<QMessageBox> box = question(QApplication::activeWindow());
        box->exec();
        return box->clickedButton() == box->defaultButton() ? Answer::install : Answer::notNow;
    };
    parts.tell = [](const QString& text) {
        QMessageBox box(QApplication::activeWindow());
        box.setText(text);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    };
    parts.reveal = [](const QString& path) { SystemDesktop().reveal(path); };
    parts.start = &InstallForUser::startDetached;
    parts.pid = QCoreApplication::applicationPid();
    parts.appId = AppId::name();
    return parts;
}

std::optional<AppRelocation::Facts> InstallForUser::facts() const
{
    // offer() holds the staged copy to this version, so one that cannot be parsed rules out an
    // install.
    const std::optional<AppVersion> version = AppVersion::from(m_parts.version);
    if (!version || m_parts.running.isEmpty())
        return std::nullopt;
    const QString running = QDir::cleanPath(m_parts.running);
    // Only a copy that is an install folder of this program, which no package manager looks after and
    // no build made in place, can be installed elsewhere.
    const std::optional<AppRelocation::Existing> itself = AppRelocation::existing(running);
    if (!itself || itself->identifier != m_parts.config.identifier)
        return std::nullopt;
    if (AppPlace::word(running, m_parts.home) == u"applications"_s ||
        QFileInfo::exists(QDir(running).filePath(u"CMakeCache.txt"_s)))
        return std::nullopt;

    // A copy unpacked where downloads and temporary files land is there for a first try: it could
    // replace itself, but it is the one to offer a place of its own to.
    QStringList places = m_parts.temporary;
    // The desktop's Download folder can be set elsewhere or be unknown, so the usual name is
    // added; within() takes an empty place as no match.
    places << m_parts.downloads << QDir(m_parts.home).filePath(u"Downloads"_s);
    bool portable = false;
    // The started copy goes to the Trash only from a folder of its own: never as the home, the Download
    // or a temporary folder itself, which an unpacked package could have been spilled into.
    const QString holding = QFileInfo(running).path();
    // Taking a folder out of its parent needs a writable parent. A copy directly under the root
    // stays where it is.
    bool trashable = writable(holding) && holding != u"/"_s && running != QDir::cleanPath(m_parts.home);
    for (const QString& place : std::as_const(places)) {
        portable = portable || within(running, place);
        // For example, /home/u/Downloads/ferrow is portable and may go to the Trash, while
        // /home/u/Downloads itself is portable but must stay.
        trashable = trashable && (place.isEmpty() || running != QDir::cleanPath(place));
    }
    const QString folder = AppRelocation::userFolder(m_parts.home);
    // A portable copy is reported as unable to replace itself, which is what lets offerAtLaunch()
    // go on with it.
    return AppRelocation::Facts{
        .running = running,
        .original = running,
        .canReplaceHere = !portable && AppVerifier::canReplace(running),
        .folders = {{folder, canMake(folder)}},
        .version = *version,
        .existing = &AppRelocation::existing,
        .originalWritable = trashable,
    };
}

QCoro::Task<void> InstallForUser::offerAtLaunch(CancelToken token)
{
    const std::optional<AppRelocation::Facts> found = facts();
    if (!found || found->canReplaceHere)
        co_return;
    const QString from = place(found->running);
    // The coroutine holds the clock itself, so the wait does not lean on this object; the token is
    // looked at before this object is used again.
    const std::shared_ptr<ContinuousClock> clock = m_parts.clock;
    const bool slept = co_await clock->sleepFor(std::chrono::seconds(3), token);
    // A window that goes away asks nothing any more.
    if (!slept || token.isCancelled())
        co_return;
    // The alert runs an event loop of its own: outside this coroutine, which a closing window ends.
    QMetaObject::invokeMethod(
        this,
        [this, from] {
            // Judged when the queued call runs, not before the wait, since work may have begun
            // meanwhile.
            if (m_host.isIdleForAppUpdate())
                offer(u"launch"_s);
            else
                Journal::info(JournalArea::app, u"relocate_skipped"_s,
                              {{u"why"_s, word(u"busy"_s)}, {u"from"_s, word(from)}});
        },
        Qt::QueuedConnection);
}

void InstallForUser::offer(const QString& why)
{
    const std::optional<AppRelocation::Facts> found = facts();
    if (!found)
        return;
    // A plan to stay ends the matter without a question or a journal entry.
    const AppRelocation::Plan plan = AppRelocation::plan(*found, m_parts.config);
    if (std::holds_alternative<AppRelocation::Stay>(plan))
        return;
    const QString from = place(found->running);
    Journal::info(JournalArea::app, u"relocate_offered"_s, {{u"why"_s, word(why)}, {u"from"_s, word(from)}});
    const Answer answer = m_parts.ask();
    Journal::info(JournalArea::app, u"relocate_answer"_s,
                  {{u"answer"_s, word(answer == Answer::install ? u"move"_s : u"not_now"_s)}});
    if (answer != Answer::install)
        return;
    // The question can stand open for long while its event loop lets other work begin. Going on
    // without asking again could end in a quit that cuts that work off.
    if (!m_host.isIdleForAppUpdate()) {
        m_parts.tell(u"Ferrow will install itself once nothing is moving or waiting. Choose Install for "
                     u"this user again then."_s);
        Journal::info(JournalArea::app, u"relocate_skipped"_s,
                      {{u"why"_s, word(u"busy"_s)}, {u"from"_s, word(from)}});
        return;
    }
    const AppVersion want = found->version;
    const AppUpdateConfig config = m_parts.config;
    // The check holds want and config by reference, so it may be called only until perform()
    // returns.
    const AppRelocation::Outcome outcome = AppRelocation::perform(
        plan, m_parts.files,
        [&](const QString& staged) { return AppVerifier::problem(staged, config, want); }, m_parts.home);
    // After a failure this copy keeps running: the reason is told, the started copy's folder is
    // shown, and reopen() is not reached.
    if (const auto* failed = std::get_if<AppRelocation::Failed>(&outcome)) {
        Journal::warning(JournalArea::app, u"relocate_failed"_s,
                         {{u"from"_s, word(from)}, {u"err"_s, JournalValue::message(failed->sentence)}});
        m_parts.tell(failed->sentence);
        m_parts.reveal(found->original.value_or(found->running));
        return;
    }
    // std::get throws on any other alternative, so a new kind of outcome needs its own branch
    // before this line.
    const auto& open = std::get<AppRelocation::Open>(outcome);
    Journal::info(
        JournalArea::app, u"relocate_done"_s,
        {{u"to"_s, word(place(open.install))},
         {u"replaced"_s, JournalValue::boolean(open.replaced)},
         {u"trashed"_s, JournalValue::boolean(open.trashed)},
         {u"existing"_s, JournalValue::boolean(std::holds_alternative<AppRelocation::OpenExisting>(plan))}});
    // The menu finds the copy it now starts; without the entry it still starts from its folder.
    AppRelocation::addLauncherEntry(open.install, m_parts.dataHome, m_parts.appId, config);
    reopen(open.install);
}

void InstallForUser::reopen(const QString& install)
{
    const QString program = QDir(install).filePath(u"bin/"_s + m_parts.config.executable);
    // The script waits for this process to end, so quitting comes after a successful start.
    // Quitting first could leave no copy running.
    if (m_parts.start(u"/bin/sh"_s, relaunchArguments(m_parts.pid, program))) {
        m_host.quitForHandOver();
        return;
    }
    // The install itself is done by now; only the restart failed, so this copy stays open.
    Journal::warning(JournalArea::app, u"relocate_failed"_s,
                     {{u"from"_s, word(u"reopen"_s)},
                      {u"err"_s, JournalValue::message(u"/bin/sh could not be started"_s)}});
    m_parts.tell(u"Ferrow is installed for this user now. Open it from the applications menu."_s);
}

std::unique_ptr<QMessageBox> InstallForUser::question(QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setIcon(QMessageBox::Question);
    box->setText(u"Install Ferrow for this user?"_s);
    box->setInformativeText(u"Installed for this user, Ferrow keeps itself up to date and has its place in "
                            u"the applications menu."_s);
    QPushButton* install = box->addButton(u"Install for this user"_s, QMessageBox::AcceptRole);
    QPushButton* notNow = box->addButton(u"Not Now"_s, QMessageBox::RejectRole);
    // The live ask function recognises consent by the default button. Making the other button the
    // default would turn a refusal into an install.
    box->setDefaultButton(install);
    // Escape or closing the window counts as this button, and so as a refusal.
    box->setEscapeButton(notNow);
    return box;
}

QStringList InstallForUser::relaunchArguments(qint64 pid, const QString& program)
{
    // With sh -c the first word after the script becomes $0; "sh" fills that place so that the pid
    // and the program arrive as $1 and $2.
    return {u"-c"_s, kScript, u"sh"_s, QString::number(pid), program};
}

std::optional<qint64> InstallForUser::startDetached(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Otherwise the detached process would inherit this one's streams and could keep a terminal or
    // pipe open.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The old copy's folder may go to the Trash while the script waits.
    process.setWorkingDirectory(QDir::rootPath());
    qint64 pid = 0;
    // This is the shell's pid; with the relaunch script it stays valid for the new copy, because
    // exec keeps the process.
    if (!process.startDetached(&pid))
        return std::nullopt;
    return pid;
}

QString InstallForUser::place(const QString& path) const
{
    return AppPlace::word(path, m_parts.home);
}

} // namespace Ferrow
