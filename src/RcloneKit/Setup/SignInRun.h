#pragma once

#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Process/RunningProcess.h"
#include "RcloneKit/Setup/GoogleClient.h"
#include "RcloneKit/Setup/NewRemoteKind.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace RcloneKit {

// How long a browser sign-in may take.
namespace SignInLimit {
inline constexpr std::chrono::milliseconds browser{std::chrono::seconds(600)};
}

// rclone's browser sign-in of a new remote ("config create" of a Drive or Dropbox remote), watched
// through its error output: the loopback link of rclone's sign-in page, then exactly one end, a
// failure or the finish. Ferrow takes no part in the sign-in itself. Lives on the main thread, like
// the process it wraps; dropping it before the end kills rclone, so a caller that gives up stops it.
class SignInRun final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignInRun)

public:
    struct Event {
        // The sign-in page rclone announced.
        struct Link {
            QUrl url;
            bool operator==(const Link&) const = default;
        };
        // rclone could not open the browser itself; the user opens the link.
        struct NoBrowser {
            bool operator==(const NoBrowser&) const = default;
        };
        struct Failed {
            RemoteSetupFailure failure;
            bool operator==(const Failed&) const = default;
        };
        // rclone ended with status 0: the remote is in the configuration.
        struct Finished {
            bool operator==(const Finished&) const = default;
        };
        std::variant<Link, NoBrowser, Failed, Finished> value;

        static Event link(QUrl url) { return {Link{std::move(url)}}; }
        static Event noBrowser() { return {NoBrowser{}}; }
        static Event failed(RemoteSetupFailure f) { return {Failed{std::move(f)}}; }
        static Event finished() { return {Finished{}}; }
        const Link* asLink() const { return std::get_if<Link>(&value); }
        const Failed* asFailed() const { return std::get_if<Failed>(&value); }
        bool isFinished() const { return std::holds_alternative<Finished>(value); }
        bool isNoBrowser() const { return std::holds_alternative<NoBrowser>(value); }
        bool operator==(const Event&) const = default;
    };

    // Watches an started process from now on; the client switch makes its own runs this way.
    explicit SignInRun(std::unique_ptr<RunningProcess> process, QObject* parent = nullptr);
    ~SignInRun() override;

    // The next event, in order; none once the end has been given. One reader.
    QCoro::Task<std::optional<Event>> next();
    // From now on, a run still going after `limit` is stopped and ends as signInTookTooLong. Call it
    // once, before reading.
    void limit(std::chrono::milliseconds limit);
    // Stops rclone now (interrupt, later terminate and kill); the run ends as cancelled. Any time.
    void stop();

    RunningProcess& process() const { return *m_process; }

    // The sign-in address in one line of rclone's output: the first "http://127.0.0.1:" (else the
    // first "http://localhost:") up to a blank or a double quote, accepted only as plain http on that
    // host with a port and the path "/auth".
    static std::optional<QUrl> link(const QString& line);

private:
    std::optional<Event> read(const ProcessEvent& event);

    std::unique_ptr<RunningProcess> m_process;
    QTimer m_limit;
    bool m_limitFired = false;
    bool m_busy = false;
    bool m_refused = false;
    bool m_ended = false;
    // Events read from one line beyond the first, given by the next calls.
    std::optional<Event> m_held;
};

namespace RemoteSetup {

// Starts the browser sign-in of a new remote under `name`: a server kind throws `failed`, a name the
// rules refuse (one that exists among them) throws nameProblem, and rclone that cannot start throws
// couldNotStart. `client` is the user's own Google client, or none for rclone's; for Drive it is
// written into the new section through the configuration menu before the sign-in starts, so its
// secret is on no command line (a failure before the sign-in removes that section again).
QCoro::Task<std::unique_ptr<SignInRun>> startSignIn(RcloneService service, QString name, NewRemoteKind kind,
                                                    std::optional<GoogleClient> client);

// A sign-in's own words followed by those of the configuration, as every watched sign-in runs them.
QStringList withConfiguration(const RcloneService& service, QStringList words);
// Starts rclone with the arguments once the injection guard passed them, and watches it.
QCoro::Task<std::unique_ptr<SignInRun>> launchSignIn(RcloneService service, QStringList arguments);

// The words after the program's name that startSignIn runs: the sign-in's own and the configuration.
QStringList signInArguments(const RcloneService& service, const QString& name, NewRemoteKind kind,
                            const std::optional<GoogleClient>& client);

} // namespace RemoteSetup

} // namespace RcloneKit
