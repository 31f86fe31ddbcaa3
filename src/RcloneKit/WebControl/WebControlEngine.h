#pragma once

// The background half of web control: keeps this computer in touch with its owner's web page through
// the cloud project's realtime database. A main loop gets the identity, checks the owner or pairs with
// a new one through a short code, stays online (two heartbeats, a full publish, then heartbeat, publish
// tick, tidying and two event streams side by side), carries out and answers the owner's commands, and
// turns every failure into a state and a wait; `stop()` ends it and tells the page this computer is
// gone. Everything runs on the thread that made the engine, as awaited I/O on its loop. It reaches the
// application only through its host.

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Channel.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Cloud/FirebaseSession.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Cloud/JSONValue.h"
#include "RcloneKit/Cloud/RealtimeDatabase.h"
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Cloud/WebIDs.h"
#include "RcloneKit/Net/WireTransport.h"
#include "RcloneKit/WebControl/SnapshotPublisher.h"
#include "RcloneKit/WebControl/WebCommand.h"
#include "RcloneKit/WebControl/WebControlHost.h"
#include "RcloneKit/WebControl/WebControlState.h"
#include "RcloneKit/WebControl/WebControlTiming.h"
#include "RcloneKit/WebControl/WebModels.h"

#include <QHash>
#include <QStringList>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

class WebControlEngine {
public:
    // A whole number of milliseconds from 0 to 400, added to every backoff wait so that many
    // computers cut off together do not come back in step.
    using Jitter = std::function<int()>;
    using Observer = std::function<void(const WebControlEvent&)>;

    // How one connection of a stream watch ended.
    enum class StreamEnd { finished, ended, idle, reopen, cancelled, revoked };
    enum class StreamVerdict { keepGoing, finish };
    using StreamHandler = std::function<QCoro::Task<StreamVerdict>(JSONValue)>;

    // The host, `clock` and `wall` outlive the engine. No request is made here.
    WebControlEngine(WebControlConfig config, std::shared_ptr<WireTransport> transport,
                     std::shared_ptr<IdentityStore> store, WebControlHost& host, WebDeviceInfo device,
                     WebControlTiming timing, ContinuousClock& clock, const WallClock& wall,
                     Jitter jitter = secureJitter());
    // A loop still running is cancelled and given a moment to end; callers stop() first.
    ~WebControlEngine();
    WebControlEngine(const WebControlEngine&) = delete;
    WebControlEngine& operator=(const WebControlEngine&) = delete;

    const WebControlState& state() const { return m_state; }
    // Every state the engine entered, the 8 newest not yet read; one reader for the engine's life.
    Channel<WebControlState>& states() { return m_states; }
    qint64 refusedWrites() const { return m_publisher.refusedWrites(); }
    // The database's clock minus this computer's, in milliseconds, from the heartbeats.
    double offsetMs() const { return m_offsetMs; }
    const std::shared_ptr<FirebaseSession>& session() const { return m_session; }

    // Replaces the observer; it may be called at any time.
    void observe(Observer observer) { m_observer = std::move(observer); }

    // Starts the main loop unless one exists (also one that ended signed out); does not wait.
    void start();
    // Ends the loop, says goodbye when this computer was linked and live, and enters `off`. A pairing
    // code still waiting for its owner is taken back (best effort, within the goodbye's bound), so
    // nobody claims this computer while it is not looking.
    QCoro::Task<void> stop();
    // Unlinks this computer: stops, deletes the owner's link when one is stored, drops the identity
    // and everything the engine learnt under it. The next start signs up afresh and shows a new code.
    QCoro::Task<void> forget();
    // Deletes the owner's link of this computer's identity (signing one up when there is none); the
    // database's status, or none when no request got an answer. Changes nothing else.
    QCoro::Task<std::optional<int>> deleteLink();
    // Whether the stored identity names an owner; makes no request.
    QCoro::Task<bool> isLinked();

    // The folder above a path on this computer; none for "/" and the empty path.
    static std::optional<QString> parent(const QString& path);
    // The most entries one written listing holds.
    static constexpr qsizetype listingLimit = 500;

    // Drawn from the kernel's random source.
    static Jitter secureJitter();

private:
    QCoro::Task<void> main(CancelToken cancel);
    QCoro::Task<void> runOnce(CancelToken cancel);
    QCoro::Task<QString> pair(CancelToken cancel);
    QCoro::Task<QString> makeCode(CancelToken cancel);
    QCoro::Task<std::optional<QString>> waitForOwner(QString code, CancelToken cancel);
    QCoro::Task<std::optional<QString>> watchForClaim(CancelToken cancel);
    QCoro::Task<std::optional<QString>> keepCodeAlive(QString code, CancelToken cancel);
    QCoro::Task<std::optional<QString>> codeTimer(CancelToken cancel);
    QCoro::Task<void> takeBackCode();
    QCoro::Task<void> dropCode(CancelToken cancel);
    QCoro::Task<bool> removeCode(CancelToken cancel);
    QCoro::Task<void> online(QString owner, CancelToken cancel);

    QCoro::Task<bool> heartbeatLoop(CancelToken cancel);
    QCoro::Task<bool> tickLoop(CancelToken cancel);
    QCoro::Task<bool> tidyLoop(CancelToken cancel);
    QCoro::Task<bool> watchCommands(CancelToken cancel);
    QCoro::Task<bool> watchOwnerGone(QString owner, CancelToken cancel);
    QCoro::Task<void> commandsChanged(JSONValue commands, CancelToken cancel);
    void remember(const QString& id);
    QCoro::Task<void> handle(QString id, JSONValue request, CancelToken cancel);
    // An empty message is no sentence.
    QCoro::Task<void> answer(QString id, QString state, QString message, std::optional<QString> type,
                             CancelToken cancel);
    QCoro::Task<void> tidyOnce(CancelToken cancel);
    QCoro::Task<void> handleBrowse(QString id, WebCommand::Browse browse, std::optional<QString> type,
                                   CancelToken cancel);
    QCoro::Task<bool> writeListing(QString id, WebListing listing, CancelToken cancel);
    // The database's time now, in milliseconds since 1970.
    double serverNowMs() const;
    void forgetListings();

    QCoro::Task<void> runStream(QString path, bool counted, StreamHandler handler, CancelToken cancel);
    QCoro::Task<StreamEnd> connect(QString path, bool counted, StreamHandler handler, CancelToken cancel);
    QCoro::Task<StreamEnd> readStream(EventStream* stream, StreamHandler handler,
                                      std::shared_ptr<ContinuousClock::Instant> lastEvent,
                                      CancelToken cancel);
    QCoro::Task<StreamEnd> reopenTimer(CancelToken cancel);
    QCoro::Task<StreamEnd> idleWatch(std::shared_ptr<ContinuousClock::Instant> lastEvent, CancelToken cancel);
    QCoro::Task<void> broke(ContinuousClock::Duration& wait, ContinuousClock::Instant openedAt,
                            CancelToken cancel);

    QCoro::Task<void> beat(bool learn, CancelToken cancel);
    QCoro::Task<void> publish(WebSnapshot snapshot, CancelToken cancel);
    void connectionLost();
    void mayGoOnline();
    // After one round of a loop: a round that went through reached the database; a failure that ends
    // the phase goes on up (it throws), and any other counts as the connection lost.
    void afterRound(const std::exception_ptr& failure);
    QCoro::Task<void> sayGoodbye();
    QCoro::Task<bool> goodbyeWrites(CancelToken cancel);
    QCoro::Task<bool> quitTimer(CancelToken cancel);

    // Sleeps on the continuous clock; a cancelled sleep throws CancellationError.
    QCoro::Task<void> pause(ContinuousClock::Duration duration, CancelToken cancel);
    ContinuousClock::Duration jittered(ContinuousClock::Duration wait) const;
    void enter(WebControlState state);
    void tell(WebControlEvent event) const;
    QString node(QStringView below) const;

    WebControlHost& m_host;
    WebDeviceInfo m_device;
    WebControlTiming m_timing;
    ContinuousClock& m_clock;
    const WallClock& m_wall;
    Jitter m_jitter;
    std::shared_ptr<FirebaseSession> m_session;
    RealtimeDatabase m_db;
    SnapshotPublisher m_publisher;

    WebControlState m_state;
    Channel<WebControlState> m_states{8};
    Observer m_observer;

    std::optional<QCoro::Task<void>> m_runner;
    CancelToken m_runCancel;
    bool m_running = false;

    QString m_uid;
    WebIDs m_ids;
    std::optional<QString> m_pinnedOwner;
    double m_offsetMs = 0;
    bool m_onlinePhase = false;
    bool m_reached = false;
    int m_openStreams = 0;
    // The code written for the owner and not yet deleted, and the owner a claim named.
    std::optional<QString> m_code;
    std::optional<QString> m_claimed;
    // The owner the online phase's watch expects to see.
    QString m_watchedOwner;

    // Ids of the commands already taken, oldest first; kept while the engine lives.
    QStringList m_handled;
    // When each accepted command was accepted, on the continuous clock: a system time set back must
    // not hold up the owner's commands for hours.
    std::deque<ContinuousClock::Instant> m_accepted;
    std::deque<ContinuousClock::Instant> m_browseAccepted;

    // What an entry id of a written listing stands for.
    struct EntryRef {
        QString path;
        bool isDirectory = false;
    };
    // Browsing state, emptied whenever the page may no longer browse or the engine stops.
    QHash<QString, EntryRef> m_entryByID;
    QList<QStringList> m_listingEntries;
};

} // namespace RcloneKit
