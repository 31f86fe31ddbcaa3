#pragma once

// The kit's engine, one per process: it owns the store folder, the session's chunk files, its marker
// slot and the counters of what was recorded and lost. A session starts by claiming a marker, making
// its first chunk and writing the launch record; the store's older files are then opened on the
// recorder's own thread, where the ends of earlier sessions become records.

#include "VeyLogKit/Chunk.h"
#include "VeyLogKit/CrashFacts.h"
#include "VeyLogKit/Envelope.h"
#include "VeyLogKit/LogField.h"
#include "VeyLogKit/Marker.h"
#include "VeyLogKit/RecordKind.h"
#include "VeyLogKit/Sending.h"
#include "VeyLogKit/UnfairLock.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QObject;
class QThread;
class QTimer;

namespace VeyLogKit {

struct JSONWriter;
struct JSONSpan;

struct RecorderConfig {
    std::string app;
    std::string version = "0";
    std::string build = "0";
    Channel channel = Channel::release;
    // The store folder, `<data>/VeyLog/<slug>` in a real launch.
    std::string directory;
    // The install folder, ending in "/": images inside it may be named in frames.
    std::string appDir;
    std::set<std::string> ownImages{"unknown"};
    std::string plat = "linux";
    std::string os = "0";
    std::string model = "unknown";
    std::string lang = "und";
    // Wall-clock milliseconds since 1970.
    std::function<std::int64_t()> now;
    // Milliseconds since the recorder's start; the boot-time clock (which counts through suspend) when
    // not given.
    std::function<std::int64_t()> sessionClock;
    Marker::LockSlot lockSlot = Marker::fcntlLock;
    // Makes a chunk file; Chunk::create unless a test counts where files are made.
    std::function<std::unique_ptr<Chunk>(const std::string& path, const Chunk::Start& start)> makeChunk;

    // Crash reports: the kit's crash folder (the store's "crash-reports" when empty), the program's
    // name its report files begin with, and the application id they carry.
    std::string crashFolder;
    std::string processName = "ferrow";
    std::optional<std::string> bundleID;
    // The intake; none in a build without one, which then sends nothing.
    std::shared_ptr<LogTransport> transport;
    // The periodic send tick and the delayed urgent send run only when set.
    bool timers = false;
    double sendInterval = 60;
    double batchWait = 600;
    double urgentDelay = 0.5;
    // Whether records may leave the computer at the start; they are stored either way.
    bool sending = true;
    // Whether records wait in the store for a send, across sessions. Without (a build with nothing to
    // send to) the store keeps only the running session's records, in its one file, and the files of
    // earlier sessions go once the start has read how they ended.
    bool backlog = true;

    static std::int64_t wallClock();
};

// An error as the application met it: its class (a domain or type name), its own numeric code and
// its message, which is never recorded, only hashed after its names and numbers are taken out.
struct RecordedError {
    std::string domain;
    std::optional<std::int64_t> code;
    std::string message;
};

// The outcome of storing one record.
struct Appended {
    enum class Outcome { stored, tooLarge, full };
    Outcome outcome = Outcome::full;
    std::int64_t sequence = 0;
    bool operator==(const Appended&) const = default;
};

class Recorder final {
public:
    using Body = std::function<void(JSONWriter&)>;

    // None when the store folder cannot be made, the envelope is not valid, every marker slot is
    // held or the first chunk cannot be made; the kit then runs without recording.
    static std::unique_ptr<Recorder> start(RecorderConfig config);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // A stored random hexadecimal text of 2 × `bytes` lower-case digits, made (and written
    // atomically, mode 0600) when the file is missing or holds anything else; none only when the
    // random source fails.
    static std::optional<std::string> persistentHex(const std::string& path, std::size_t bytes);
    // Deletes what a write killed between its temporary file and the rename left beside the store's
    // own files ("iid", "salt", "mode", "seen"): the regular files "<name>.XXXXXX" (six ASCII letters
    // or digits) last changed more than a minute before `now` (milliseconds since 1970), so that a
    // write another live session has under way keeps its file. Gives how many went.
    static int removeLeftovers(const std::string& directory, std::int64_t now);
    // Writes `text` whole into a new file (owner only) beside `path` and renames it over that name,
    // so whatever stood there (a link among them) is replaced as a name and nothing is written
    // through it. False when anything fails; the name then keeps what it had.
    static bool replaceFile(const std::string& path, std::string_view text);
    // The chunks of ended sessions in `directory`, oldest first; leaves out `except` and the files of
    // live sessions, and deletes leftover compactions. A file that does not open is set aside into
    // the folder's "aside" folder (which keeps the newest few) and counted in `setAside`.
    static std::vector<std::shared_ptr<Chunk>> scanChunks(const std::string& directory,
                                                          std::string_view except,
                                                          const std::set<std::string>& live,
                                                          int* setAside = nullptr);
    // Moves a file that cannot be read into `folder`'s "aside" folder, cut to `most` bytes, and keeps
    // the newest `kept` files there; a file that cannot be moved is deleted. False when it is gone.
    // A link is moved and kept as a link: only a regular file of the kit's own is ever cut.
    static bool setAsideFile(const std::string& path, const std::string& folder, std::int64_t most,
                             std::size_t kept = 4);

    // Records the exit once and sets the marker's phase to exiting.
    void markExit();
    // The marker's phase (none without a marker), and its writer; both under the lock.
    Phase phase() const;
    void setPhase(Phase phase);
    // The watchdog's signs: the main thread answers; it has not answered since `since`, seen at `t`;
    // it answered again after a hang of `ms`.
    void watchdogAlive();
    void watchdogHanging(std::int64_t since, std::int64_t t);
    void watchdogRecovered(std::int64_t since, std::int64_t ms);

    // Composes one record whose keys after "k" the body writes, and stores it into `to` (at `t`) or
    // into the current chunk at the present time.
    Appended append(Kind kind, std::optional<std::int64_t> t, const std::shared_ptr<Chunk>& to,
                    const Body& body);
    // Records a crash or hang, at the largest frame limit that fits.
    void crash(const CrashFacts& facts, std::optional<std::int64_t> t = std::nullopt,
               const std::shared_ptr<Chunk>& to = nullptr);
    void countDrop(DropWhy why, std::int64_t count);

    // A step of the application, with at most 12 fields.
    void step(std::string_view name, std::span<const LogField> fields = {});
    // An error met at a step; `skipFrames` leaves out the innermost frames of the caller's own.
    void error(const RecordedError& error, std::string_view step, bool unhandled,
               std::optional<ErrorCode> code = std::nullopt, std::span<const LogField> fields = {},
               std::size_t skipFrames = 0);
    // Crash reports from a capture source, each recorded once across sessions; on the queue only.
    void record(const std::vector<CrashFacts>& reports);
    // The crash reports of earlier sessions not recorded yet (at most 3), each recorded once; their
    // files, and the empty report files of sessions that ended without a crash, are deleted. On the
    // queue only.
    void recordCrashReports();
    std::string crashFolder() const;
    // The quick deaths before this session, as its marker counts them.
    std::int64_t quickDeaths() const;
    // The fields as a JSON object; none when any field must be refused.
    std::optional<std::string> fieldsObject(std::span<const LogField> fields, bool serverStep) const;
    // Writes the counted losses as drop records, in the order of their reasons.
    void flushDrops();
    // Applies the age, unsent-bytes and total-bytes limits, deletes what they remove and compacts
    // the rest; on the queue only.
    void trim();
    // Runs work on the recorder's thread.
    void onQueue(std::function<void()> work) { post(std::move(work)); }

    // Asks for an urgent send, or notes that records wait to be sent; any thread.
    void kick(std::string_view why);
    void markDirty();
    // An early send, at most once every 10 minutes; any thread.
    void sendSoon();
    // The network's state changed (the application's network watch); any thread.
    void networkChanged(bool up, bool metered);
    // The user's word on sending: while it is off nothing is posted and records wait in the store;
    // any thread.
    void allowSending(bool on);
    bool sendingAllowed() const { return m_sending.load(); }

    // The sending side; on the recorder's thread only.
    using Completion = std::function<void()>;
    void startTimers();
    void tick();
    void sendNow(std::string why, std::optional<EarlyTry> early = std::nullopt, Completion then = nullptr);
    std::optional<Batch> nextBatch(bool urgentOnly, int maxRecords);
    static std::string body(std::string_view envelope, std::string_view why,
                            const std::vector<std::string>& lines);
    bool modeAskDue() const;
    bool setAsideDue() const;
    bool paceDue(bool dirty, std::optional<std::int64_t> since) const;
    bool reaskDue(std::int64_t now) const;
    void expireUnansweredPost();
    void handle(const TransportResult& result, const std::optional<Batch>& batch, const std::string& why,
                bool early, Completion then);
    // Reads of the sending state, for tests after waitForQueue().
    struct SendingState {
        int failures = 0;
        std::int64_t nextAttemptAt = 0;
        int splitLimit = 400;
        bool inFlight = false;
        std::map<std::string, std::int64_t> setAside;
        std::set<EarlyTry> earlyTries;
    };
    SendingState sendingState() const;

    // Wall-clock milliseconds as the store's age rules see them: the session's start plus its elapsed
    // time, never later than the wall clock.
    std::int64_t ageNow() const;
    // Milliseconds since the start.
    std::int64_t elapsed() const;

    // Runs everything queued so far on the recorder's thread before answering.
    void waitForQueue();

    const RecorderConfig& config() const { return m_config; }
    const Envelope& envelope() const { return m_envelope; }
    const std::string& salt() const { return m_salt; }
    const std::optional<PreviousSession>& previous() const { return m_previous; }
    const std::set<std::string>& liveSessions() const { return m_liveSessions; }
    const std::vector<PreviousSession>& orphans() const { return m_orphans; }
    std::string currentName() const;
    std::vector<std::string> olderNames() const;
    std::map<DropWhy, std::int64_t> drops() const;
    SendMode mode() const;
    std::set<std::string> seenReports() const;
    // The reason of the latest early send asked for, and whether records wait for a send.
    std::optional<std::string> pendingWhy() const;
    bool isDirty() const;

    static constexpr std::int64_t retryDelays[5] = {60, 120, 240, 480, 960};
    // The store's limits: records not yet sent, and everything kept.
    static constexpr std::int64_t unsentLimit = 2'097'152;
    static constexpr std::int64_t totalLimit = 4'194'304;

private:
    explicit Recorder(RecorderConfig config);

    void post(std::function<void()> work);
    void recordLaunch();
    void openStore();
    void recordPreviousEnd();
    void recordEnd(const PreviousSession& session);
    std::shared_ptr<Chunk> lateEndFile(const std::string& sid, std::int64_t t);
    std::shared_ptr<Chunk> lastFileLocked(const std::string& sid);
    void cutClosedFiles();
    void makeSpare();
    // The queue's share of a stored record: the next spare.
    void afterAppend(Kind kind, bool spare);
    bool hangCappedLocked();
    bool errorCappedLocked(const std::optional<std::string>& signature, bool unhandled);

    // Writes the fields as a JSON object; false when any field must be refused.
    bool writeFields(JSONSpan& writer, std::span<const LogField> fields, bool serverStep) const;

    // Where a record of the current chunk goes, taken under the lock: the line is copied there and
    // published after the lock is released.
    struct Placement {
        Chunk* chunk = nullptr;
        Chunk::Room room;
        char head[48];
        std::size_t headLength = 0;
    };
    // Stores a composed record: its text after the opening brace, as far as "k" and its body go.
    Appended store(Kind kind, std::optional<std::int64_t> t, const std::shared_ptr<Chunk>& to,
                   std::string_view text);
    // Whether the store has reached its unsent or total byte limit, from the sums kept as records come
    // and as the queue changes the files, without walking them; lock held.
    bool storeFullLocked() const;
    // Sums the store's files again after the queue changed them (a send's answer, a trim, a cut, files
    // of earlier sessions found or added); lock held.
    void settleLocked();
    // The store step, lock held: the line goes into `target` (or the current chunk), moving on to the
    // current chunk and then to the next one when it has no room. A line for the current chunk is
    // only given its place there.
    Appended storeLocked(std::string_view body, std::int64_t t, const std::shared_ptr<Chunk>& target,
                         Placement& placement);
    // Takes the room for a line at the current chunk's tail; false when the chunk is full.
    bool placeLocked(std::string_view body, std::int64_t t, Placement& placement);
    std::shared_ptr<Chunk> takeSpareOrCreateLocked();
    // A new chunk file; `prefault` faults its pages in at once (Chunk::prefault), which a spare
    // leaves to after it is handed over.
    std::shared_ptr<Chunk> createChunk(std::int64_t index, std::int64_t nextSequence, std::int64_t lastTime,
                                       const std::string& envelope, std::int64_t t0, const std::string& sid,
                                       bool prefault = true) const;
    std::string pathOf(std::string_view name) const;

    struct Flight {
        int id = 0;
        std::int64_t since = 0;
        std::optional<Batch> batch;
        std::string why;
        Completion then;
    };
    void applyKick(const std::string& why);
    void applyDirty(std::int64_t since);
    // Folds a client thread's note that the store changed into the queue's own dirty state.
    void takeDirtyNote();
    void post(std::string body, std::optional<Batch> batch, std::string why, Completion then);
    void sendAskedWhileFlying();
    void modeAsk(std::int64_t day, const std::string& why, Completion then);
    std::optional<Batch> batchLocked(const std::vector<std::shared_ptr<Chunk>>& chunks, bool urgentOnly,
                                     int maxRecords);
    bool isPending(std::int64_t time) const;
    void failed(const std::optional<Batch>& batch, bool early, const Completion& then);
    void ack(const Batch& batch, SendMode mode);
    void giveUp(const Batch& batch);
    void setMode(SendMode mode);
    bool setAsideSession(const Batch& batch);
    void waitAfterRefusal(const std::optional<Batch>& batch, const Completion& then);
    void followUp(bool more, bool lead, bool hadBatch, const std::string& why, Completion then);
    // Runs `work` now when on the recorder's thread, else queues it there.
    void onQueueOrNow(std::function<void()> work);

    RecorderConfig m_config;
    Envelope m_envelope;
    std::string m_envelopeJson;
    std::string m_salt;
    std::int64_t m_startBoot = 0;

    // The lock shares its cache line with the current chunk's tail, the only state that every record
    // changes, so that taking the lock brings it along: a record's time under the lock is a few integer
    // operations, not a wait for the lines of the chunk's header and of the marker.
    alignas(64) mutable UnfairLock m_lock;
    Chunk::Tail m_tail;
    alignas(64) std::shared_ptr<Chunk> m_current;
    // The unsent bytes of the older chunks, every file's bytes (the current one's at its full size)
    // and what of the current chunk was sent: taken again whenever the queue changes the files, and
    // moved on at every roll.
    std::int64_t m_settledUnsent = 0;
    std::int64_t m_settledTotal = 0;
    std::int64_t m_currentSent = 0;
    // The one step that may carry a server field in this application, empty when none may.
    std::string_view m_serverStep;
    // Two, asked for from a chunk's 400th record: the one after next has a whole chunk's time to be
    // made, since a burst from several threads fills the last fifth of a chunk faster than a file can
    // be made and faulted in, and a roll without a spare makes every recording thread wait for the disk.
    static constexpr std::size_t kSpares = 2;
    // The next chunks, made and faulted in on the recorder's thread ahead of need, lowest index first;
    // `m_spareIndex` is the one asked for or being made right now.
    std::deque<std::shared_ptr<Chunk>> m_spares;
    std::optional<std::int64_t> m_spareIndex;
    std::vector<std::shared_ptr<Chunk>> m_older;
    std::unique_ptr<Marker> m_marker;
    std::map<DropWhy, std::int64_t> m_drops;
    std::int64_t m_hangsWritten = 0;
    std::map<std::string, std::int64_t> m_errorsBySignature;
    std::int64_t m_errorsWritten = 0;
    std::set<std::string> m_unhandledSignatures;
    std::int64_t m_unhandledPast = 0;
    bool m_spareQueued = false;
    bool m_trimQueued = false;
    SendMode m_mode = SendMode::all;
    bool m_dirty = false;
    std::optional<std::int64_t> m_dirtySince;
    // A client thread's note that the store changed, and when, until the queue takes it.
    std::atomic<bool> m_dirtyNoted{false};
    std::atomic<std::int64_t> m_dirtyNotedAt{0};
    std::optional<std::string> m_pendingWhy;
    std::atomic<bool> m_exitRecorded{false};
    std::atomic<bool> m_sending{true};

    // The sending state: touched on the recorder's thread only.
    std::set<EarlyTry> m_earlyTries;
    std::optional<bool> m_online;
    std::optional<std::int64_t> m_modeAskedAt;
    bool m_flightIsEarly = false;
    std::optional<std::int64_t> m_soonAt;
    // The same time for the callers of sendSoon() to read, kNoSoon before the first.
    static constexpr std::int64_t kNoSoon = INT64_MIN;
    std::atomic<std::int64_t> m_soonAtNoted{kNoSoon};
    bool m_metered = false;
    int m_failures = 0;
    std::int64_t m_nextAttemptAt = 0;
    std::map<std::string, std::int64_t> m_setAside;
    std::int64_t m_setAsideNextAt = 0;
    bool m_urgentScheduled = false;
    std::optional<std::int64_t> m_modeAskedDay;
    std::optional<Flight> m_inFlight;
    int m_posts = 0;
    std::optional<std::pair<std::string, std::vector<Completion>>> m_askedWhileFlying;
    bool m_sentThisLaunch = false;
    int m_splitLimit = 400;
    QTimer* m_timer = nullptr;

    std::optional<PreviousSession> m_previous;
    std::set<std::string> m_liveSessions;
    std::vector<PreviousSession> m_orphans;
    // Touched on the recorder's thread only, read by tests after waitForQueue().
    std::set<std::string> m_seenReports;

    QThread* m_thread = nullptr;
    // The same thread as the standard library names it, which a client thread compares itself with
    // without asking Qt (which makes an object for every thread it is first asked about).
    std::atomic<std::thread::id> m_queueThread{};
    QObject* m_context = nullptr;
};

} // namespace VeyLogKit
