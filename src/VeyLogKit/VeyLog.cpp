#include "VeyLogKit/VeyLog.h"

#include "VeyLogKit/CrashCapture.h"
#include "VeyLogKit/Device.h"
#include "VeyLogKit/Frames.h"
#include "VeyLogKit/Grammar.h"
#include "VeyLogKit/MainWork.h"
#include "VeyLogKit/NetworkTransport.h"
#include "VeyLogKit/Recorder.h"
#include "VeyLogKit/UnfairLock.h"
#include "VeyLogKit/Watchdog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMetaObject>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>

#ifndef FERROW_LOG_INTAKE_URL
#define FERROW_LOG_INTAKE_URL ""
#endif

namespace VeyLogKit {

namespace {

// The one recorder of the process with what runs beside it. Made once and never released: it lives
// until the process ends, past every static destructor.
struct Kit {
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<Watchdog> watchdog;
};

UnfairLock g_lock;
Kit* g_kit = nullptr;
// Read when the recorder is made, under the lock, so that a change made while the kit starts is
// either seen by the start or handed to the recorder afterwards.
std::atomic<bool> g_sending{true};

Recorder* running()
{
    std::lock_guard lock(g_lock);
    return g_kit ? g_kit->recorder.get() : nullptr;
}

std::string processName()
{
    return Grammar::moduleName(Frames::ownExecutable());
}

std::string language()
{
    const QStringList languages = QLocale::system().uiLanguages();
    if (languages.isEmpty())
        return "und";
    std::string tag = languages.first().toStdString();
    std::replace(tag.begin(), tag.end(), '_', '-');
    return Grammar::isLang(tag) ? tag : "und";
}

// Whether the kit's automatic parts run, so that the end of the process is theirs to mark.
std::atomic<bool> g_marksEnd{false};

// The quit's last step, after every object of the program is gone: a crash while quitting is still
// caught, and only an end that got this far is a clean one. Run as the kit's library is finalised
// rather than as an exit handler: exit handlers run newest first, so one registered before the kit
// started would run after an exit handler of the kit's, uncaught and after a clean mark. The library
// is finalised after every exit handler and after the libraries and program that use it.
[[gnu::destructor]] void endAtExit()
{
    if (!g_marksEnd.load())
        return;
    if (Recorder* recorder = running())
        recorder->markExit();
    CrashCapture::uninstall();
}

void startAutomatic(Kit& kit)
{
    Recorder& recorder = *kit.recorder;
    recorder.onQueue([&recorder] { recorder.startTimers(); });
    CrashCapture::install(recorder.crashFolder(), recorder.config().processName, recorder.config().app,
                          recorder.envelope().sid, recorder.envelope().t0, recorder.envelope().ver,
                          recorder.envelope().build);
    // The lifecycle: in front from now on, exiting at the process's end.
    recorder.setPhase(Phase::front);
    g_marksEnd.store(true);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The kit may start on any thread; the main thread's own stack needs an alternate one too.
        // The main thread's work is counted there too, so that the watchdog lets it rest.
        QMetaObject::invokeMethod(
            app,
            [] {
                CrashCapture::guardThread();
                MainWork::process().watch();
            },
            Qt::QueuedConnection);
        if (!Device::isDebugged()) {
            kit.watchdog = std::make_unique<Watchdog>(
                recorder, [](std::function<void()> answer) { MainWork::process().post(std::move(answer)); },
                Watchdog::Settings{}, nullptr, &MainWork::process());
            kit.watchdog->start();
        }
    }
    recorder.onQueue([&recorder] {
        if (recorder.quickDeaths() >= 2)
            recorder.sendNow("start");
        recorder.recordCrashReports();
    });
}

} // namespace

void VeyLog::start(LogConstant app, std::optional<Channel> channel, const QUrl& endpoint,
                   const Options& options)
{
    if (!Grammar::isAppSlug(app.text) || running())
        return;
    RecorderConfig config;
    config.app = std::string(app.text);
    const QString version = QCoreApplication::applicationVersion();
    config.version = version.isEmpty() ? "0" : version.toStdString();
    config.channel = channel.value_or(detectChannel());
    config.directory = options.directory.value_or(defaultDirectory(app.text));
    if (!endpoint.isEmpty() && NetworkTransport::isAllowed(endpoint))
        config.transport = std::make_shared<NetworkTransport>(endpoint);
    // With nothing to send to, nothing waits in the store for a send that cannot come.
    config.backlog = config.transport != nullptr;
    config.timers = options.automatic;
    config.processName = processName();
    config.bundleID = config.app;
    Frames::prepare();
    const std::string executable = Frames::ownExecutable();
    config.ownImages = Frames::ownImages(executable);
    if (config.ownImages.empty())
        config.ownImages = {"unknown"};
    config.appDir = executable.substr(0, executable.rfind('/') + 1);
    config.os = Device::osVersion();
    config.model = Device::model();
    config.lang = language();

    Kit* made = nullptr;
    {
        std::lock_guard lock(g_lock);
        if (g_kit)
            return;
        // Made under the slot's lock, so that two threads starting at once make one recorder.
        config.sending = g_sending.load();
        auto recorder = Recorder::start(std::move(config));
        if (!recorder)
            return;
        g_kit = new Kit{std::move(recorder), nullptr};
        made = g_kit;
    }
    if (options.automatic)
        startAutomatic(*made);
}

void VeyLog::guardThread()
{
    CrashCapture::guardThread();
}

void VeyLog::step(LogConstant name, std::initializer_list<LogField> fields)
{
    stepNamed(name.text, std::span<const LogField>(fields.begin(), fields.size()));
}

void VeyLog::stepNamed(std::string_view name, std::span<const LogField> fields)
{
    if (Recorder* recorder = running())
        recorder->step(name, fields);
}

void VeyLog::error(std::string_view errorClass, std::optional<std::int64_t> nativeCode,
                   std::string_view message, LogConstant step, bool unhandled,
                   std::initializer_list<LogField> fields)
{
    errorNamed(errorClass, nativeCode, message, step.text, unhandled,
               std::span<const LogField>(fields.begin(), fields.size()));
}

void VeyLog::errorNamed(std::string_view errorClass, std::optional<std::int64_t> nativeCode,
                        std::string_view message, std::string_view step, bool unhandled,
                        std::span<const LogField> fields)
{
    if (Recorder* recorder = running())
        recorder->error(RecordedError{std::string(errorClass), nativeCode, std::string(message)}, step,
                        unhandled, std::nullopt, fields, 2);
}

void VeyLog::send()
{
    if (Recorder* recorder = running())
        recorder->kick("send");
}

void VeyLog::sendSoon()
{
    if (Recorder* recorder = running())
        recorder->sendSoon();
}

void VeyLog::setSending(bool on)
{
    g_sending.store(on);
    if (Recorder* recorder = running())
        recorder->allowSending(on);
}

void VeyLog::exit()
{
    if (Recorder* recorder = running())
        recorder->markExit();
}

void VeyLog::networkChanged(bool up, bool metered)
{
    if (Recorder* recorder = running())
        recorder->networkChanged(up, metered);
}

std::optional<std::string> VeyLog::logID()
{
    if (Recorder* recorder = running())
        return recorder->envelope().iid.substr(0, 8);
    return std::nullopt;
}

QUrl VeyLog::defaultEndpoint()
{
    return QUrl(QStringLiteral(FERROW_LOG_INTAKE_URL));
}

std::string_view VeyLog::availability()
{
    return defaultEndpoint().isEmpty() ? "not available in this build" : "";
}

std::string VeyLog::defaultDirectory(std::string_view app)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QFile::encodeName(data + QStringLiteral("/VeyLog/") +
                             QString::fromUtf8(app.data(), static_cast<qsizetype>(app.size())))
        .toStdString();
}

bool VeyLog::crashWaiting(std::string_view app, const Options& options)
{
    const std::string folder = options.directory.value_or(defaultDirectory(app)) + "/crash-reports";
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return false;
    const std::string prefix = processName() + '-';
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(directory);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (!name.starts_with(prefix) || !name.ends_with(".ips"))
            continue;
        // The handler writes into the empty file it opened at the start: only one with something in
        // it tells of a crash.
        struct stat info {};
        found =
            ::lstat((folder + '/' + name).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
    }
    ::closedir(directory);
    return found;
}

Recorder* VeyLog::recorder()
{
    return running();
}

} // namespace VeyLogKit
