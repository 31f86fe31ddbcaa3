#include "RcloneKit/Setup/SignInRun.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Setup/RemoteNameRules.h"
#include "RcloneKit/Setup/RemoteSetup.h"
#include "RcloneKit/Setup/SetupCommands.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

using Case = RemoteSetupFailure::Case;

} // namespace

SignInRun::SignInRun(std::unique_ptr<RunningProcess> process, QObject* parent)
    : QObject(parent), m_process(std::move(process))
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        m_limitFired = true;
        stop();
    });
}

SignInRun::~SignInRun() = default;

void SignInRun::limit(std::chrono::milliseconds limit)
{
    if (!m_ended)
        m_limit.start(limit);
}

void SignInRun::stop()
{
    if (m_process)
        m_process->stop();
}

std::optional<QUrl> SignInRun::link(const QString& line)
{
    qsizetype at = line.indexOf("http://127.0.0.1:"_L1);
    if (at < 0)
        at = line.indexOf("http://localhost:"_L1);
    if (at < 0)
        return std::nullopt;
    qsizetype end = at;
    while (end < line.size() && !line.at(end).isSpace() && line.at(end) != u'"')
        ++end;
    const QUrl url(line.mid(at, end - at), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http"_s || url.port() < 0 || url.path() != u"/auth"_s)
        return std::nullopt;
    if (url.host() != u"127.0.0.1"_s && url.host() != u"localhost"_s)
        return std::nullopt;
    return url;
}

std::optional<SignInRun::Event> SignInRun::read(const ProcessEvent& event)
{
    if (const auto* err = event.asStderr()) {
        const QString& line = err->line;
        // The phrases are rclone's own, letter case as it writes them.
        if (line.contains("address already in use"_L1))
            m_busy = true;
        if (line.contains("No code returned by remote server"_L1) &&
            line.contains("admin_policy_enforced"_L1))
            m_refused = true;
        const bool noBrowser = line.contains("Failed to open browser automatically"_L1);
        if (const auto url = link(line)) {
            if (noBrowser)
                m_held = Event::noBrowser();
            return Event::link(*url);
        }
        if (noBrowser)
            return Event::noBrowser();
        return std::nullopt;
    }
    if (const auto* exited = event.asExited()) {
        m_ended = true;
        m_limit.stop();
        Case why = Case::failed;
        if (m_process->wasStopped())
            why = m_limitFired ? Case::signInTookTooLong : Case::cancelled;
        else if (exited->end.isCleanExit())
            return Event::finished();
        else if (m_refused)
            why = Case::signInRefused;
        else if (m_busy)
            why = Case::signInBusy;
        else
            why = Case::signInFailed;
        return Event::failed(RemoteSetupFailure(why));
    }
    // Standard output carries rclone's summary of the new remote, its token included: never read.
    return std::nullopt;
}

QCoro::Task<std::optional<SignInRun::Event>> SignInRun::next()
{
    if (m_held)
        co_return std::exchange(m_held, std::nullopt);
    while (!m_ended) {
        const std::optional<ProcessEvent> event = co_await m_process->events().next();
        if (!event) {
            m_ended = true;
            break;
        }
        if (auto out = read(*event))
            co_return out;
    }
    co_return std::nullopt;
}

namespace RemoteSetup {

QStringList withConfiguration(const RcloneService& service, QStringList words)
{
    // No JSON log and none of the user's flags: the link stands in rclone's plain text.
    words << u"--ask-password=false"_s;
    const auto& path = service.settings().configPath;
    if (path && !path->isEmpty())
        words << u"--config"_s << *path;
    return words;
}

QStringList signInArguments(const RcloneService& service, const QString& name, NewRemoteKind kind,
                            const std::optional<GoogleClient>& client)
{
    return withConfiguration(service, SetupCommands::signInCommand(name, kind, client));
}

QCoro::Task<std::unique_ptr<SignInRun>> launchSignIn(RcloneService service, QStringList arguments)
{
    SetupCommands::refuseUnsafe(arguments);
    std::unique_ptr<RunningProcess> process;
    try {
        process = co_await service.launch(arguments);
    } catch (...) {
        throw RemoteSetupFailure::of(std::current_exception());
    }
    co_return std::make_unique<SignInRun>(std::move(process));
}

QCoro::Task<std::unique_ptr<SignInRun>> startSignIn(RcloneService service, QString name, NewRemoteKind kind,
                                                    std::optional<GoogleClient> client)
{
    if (!signsInInBrowser(kind))
        throw RemoteSetupFailure(Case::failed);
    const QStringList existing = co_await names(service);
    if (const auto p = RemoteNameRules::problem(name, existing, false, service.settings().features))
        throw RemoteSetupFailure::ofName(*p);
    const QStringList arguments = signInArguments(service, name, kind, client);
    const bool ownClient = kind == NewRemoteKind::googleDrive && client;
    if (!ownClient) {
        std::unique_ptr<SignInRun> run = co_await launchSignIn(service, arguments);
        co_return run;
    }
    const GoogleClient own = *client;
    const MenuTimings paced;
    co_await prepareOwnClient(service, name, own, paced);
    std::unique_ptr<SignInRun> run;
    std::exception_ptr error;
    try {
        run = co_await launchSignIn(service, arguments);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        const QStringList written = SetupCommands::signIn(name, kind, client);
        co_await discardHalfMade(service, name, written);
        std::rethrow_exception(error);
    }
    co_return run;
}

} // namespace RemoteSetup

} // namespace RcloneKit
