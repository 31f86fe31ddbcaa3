/*
 * Runs one recording session over a store directory. start takes the steps that must succeed
 * before anything is recorded (state files, envelope, marker, first chunk), then starts the
 * recorder's thread; there openStore takes in the earlier sessions' chunks and records how those
 * sessions ended. Records can be appended from the caller's thread meanwhile, so m_older, the
 * marker, the mode and the drops are shared under m_lock. Slow file work, such as scanning the
 * directory or creating a late file, is done before the lock is taken.
 */
#include "VeyLogKit/Recorder.h"

#include "VeyLogKit/CrashCapture.h"
#include "VeyLogKit/Frames.h"
#include "VeyLogKit/Grammar.h"
#include "VeyLogKit/Hash.h"
#include "VeyLogKit/JSONWriter.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VeyLogKit {

namespace {

constexpr std::int64_t kDay = 86'400'000;

// The files the store keeps beside its chunks, each written whole through a temporary file.
constexpr std::string_view kStateFiles[] = {"iid", "salt", "mode", "seen"};
// A temporary younger than this may be another live session's write under way.
constexpr std::int64_t kLeftoverAge = 60'000;

std::int64_t bootMilliseconds()
{
    // This clock counts on through sleep and ignores changes to the wall clock, so the difference
    // of two readings is real elapsed time.
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

QString qPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Only a plain file is read, opened without waiting: a FIFO in its place would hold the launch.
std::optional<std::string> readSmallFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    QFile file;
    // The type is checked on the open descriptor, so the name cannot come to mean another file
    // between check and read. Once the QFile has opened it, it closes the descriptor itself;
    // before that it is closed by hand.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Reads at most 1 MiB (1,048,576 bytes); anything beyond is ignored.
    return file.read(1 << 20).toStdString();
}

std::string lowered(std::string text)
{
    // Changes ASCII letters only, whatever the locale.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

std::string_view phaseName(Phase phase)
{
    switch (phase) {
    case Phase::launching:
        return "launching";
    case Phase::front:
        return "front";
    case Phase::back:
        return "back";
    case Phase::exiting:
        return "exiting";
    case Phase::none:
        break;
    }
    // Reached for none and for a value outside the enum; the empty view means no name.
    return {};
}

} // namespace

std::int64_t RecorderConfig::wallClock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Recorder::Recorder(RecorderConfig config) : m_config(std::move(config)), m_sending(m_config.sending)
{
    if (!m_config.now)
        m_config.now = &RecorderConfig::wallClock;
    // The zero point for elapsed() when the configuration brings no session clock.
    m_startBoot = bootMilliseconds();
}

Recorder::~Recorder()
{
    // There is no thread if start gave up early, and then nothing to wind down. Otherwise the
    // blocking call runs after the work already queued, which still finds its timer and transport.
    // The destructor must not run on the recorder's own thread, where that call would wait for
    // itself.
    if (m_thread) {
        // What lives on the recorder's thread (the send timer, the transport's network objects) ends there.
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                delete m_timer;
                m_timer = nullptr;
                m_config.transport.reset();
            },
            Qt::BlockingQueuedConnection);
        // The thread must have ended before the two deletes: destroying a running QThread ends the
        // program, and the context may still be receiving work until then.
        m_thread->quit();
        m_thread->wait();
        delete m_context;
        delete m_thread;
    }
}

std::unique_ptr<Recorder> Recorder::start(RecorderConfig config)
{
    std::unique_ptr<Recorder> recorder(new Recorder(std::move(config)));
    Recorder& r = *recorder;
    const std::string& directory = r.m_config.directory;
    if (directory.empty() || !QDir().mkpath(qPath(directory)))
        return nullptr;
    ::chmod(directory.c_str(), 0700);
    removeLeftovers(directory, r.m_config.now());

    // The iid and the salt carry over from earlier launches through their files; the sid is new
    // for each session.
    const auto iid = persistentHex(r.pathOf("iid"), 16);
    const auto salt = persistentHex(r.pathOf("salt"), 32);
    const auto sid = Hash::randomHex(8);
    if (!iid || !salt || !sid)
        return nullptr;
    r.m_salt = *salt;

    Envelope& envelope = r.m_envelope;
    envelope.app = r.m_config.app;
    // A value that fails its grammar gives way to a fixed one, so an odd version or model does not
    // stop the session. The build is lowered first: 1A2B is tested and stored as 1a2b.
    envelope.ver = Grammar::isVersion(r.m_config.version) ? r.m_config.version : "0";
    const std::string build = lowered(r.m_config.build);
    envelope.build = Grammar::isBuild(build) ? build : "0";
    envelope.chan = r.m_config.channel;
    envelope.plat = r.m_config.plat;
    envelope.os = Grammar::isOS(r.m_config.os) ? r.m_config.os : "0";
    envelope.model = Grammar::isModel(r.m_config.model) ? r.m_config.model : "unknown";
    envelope.lang = Grammar::isLang(r.m_config.lang) ? r.m_config.lang : "und";
    envelope.iid = *iid;
    envelope.sid = *sid;
    envelope.t0 = r.m_config.now();
    if (!envelope.isValid())
        return nullptr;
    r.m_envelopeJson = envelope.json();
    if (r.m_envelopeJson.size() > static_cast<std::size_t>(Chunk::maxEnvelope))
        return nullptr;

    // Besides this session's marker, the claim reports the sessions before it: the previous one,
    // those still live, whose files must be left alone, and the orphans, whose ends are recorded
    // later.
    auto claim = Marker::claim(directory, envelope.sid, envelope.t0, r.m_config.lockSlot);
    if (!claim)
        return nullptr;
    r.m_marker = std::move(claim->marker);
    r.m_previous = std::move(claim->previous);
    r.m_liveSessions = std::move(claim->live);
    r.m_orphans = std::move(claim->orphans);

    r.m_current = r.createChunk(0, 0, 0, r.m_envelopeJson, envelope.t0, envelope.sid);
    if (!r.m_current)
        return nullptr;
    r.m_tail = r.m_current->tail();
    // No lock is taken here: the thread does not exist yet and no caller has the recorder.
    r.settleLocked();
    // A roll appends to the older files under the lock, which is no place for the vector to grow.
    r.m_older.reserve(64);
    if (const auto step = Grammar::serverSteps().find(r.m_config.app); step != Grammar::serverSteps().end())
        r.m_serverStep = step->second;
    if (r.m_marker)
        r.m_marker->setPhase(Phase::launching);

    // The stack walker loads its unwinder on first use; that must happen now, not inside a crash.
    Frames::prepare();

    r.m_thread = new QThread;
    r.m_thread->setObjectName(QStringLiteral("halvane.veylog"));
    r.m_context = new QObject;
    r.m_context->moveToThread(r.m_thread);
    r.m_thread->start();
    // The kit's own thread may crash into the handler too, and with an overflowed stack.
    r.post([&r] {
        // Posted ahead of everything else, so the guard is in place before the thread does any
        // other work.
        r.m_queueThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        CrashCapture::guardThread();
    });

    // Appended before openStore is queued, so the launch comes ahead of whatever openStore records
    // about earlier sessions. The queued work may keep its reference: returning the pointer does
    // not move the recorder.
    r.recordLaunch();
    r.post([&r] { r.openStore(); });
    return recorder;
}

void Recorder::post(std::function<void()> work)
{
    // Returns at once. Work runs in the order posted, and even a call from the recorder's own
    // thread waits its turn.
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void Recorder::waitForQueue()
{
    // On the recorder's own thread the blocking call below would wait for itself forever. From any
    // other thread, work posted before this call is done when it returns.
    if (QThread::currentThread() == m_thread)
        return;
    QMetaObject::invokeMethod(
        m_context, [] {}, Qt::BlockingQueuedConnection);
}

std::string Recorder::pathOf(std::string_view name) const
{
    return m_config.directory + '/' + std::string(name);
}

std::optional<std::string> Recorder::persistentHex(const std::string& path, std::size_t bytes)
{
    // Two digits stand for each byte, so the 16-byte iid must be 32 digits long. A missing or
    // damaged file leads to a new value.
    if (const auto text = readSmallFile(path); text && Grammar::isHex(*text, 2 * bytes))
        return text;
    auto made = Hash::randomHex(bytes);
    // The result of the write is not needed: if it fails, this session still runs with the new
    // value and the next launch makes another.
    if (made)
        replaceFile(path, *made);
    return made;
}

int Recorder::removeLeftovers(const std::string& directory, std::int64_t now)
{
    DIR* folder = ::opendir(directory.c_str());
    if (!folder)
        return 0;
    // The names are gathered first, so nothing is removed while the directory is being read.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder))
        names.emplace_back(entry->d_name);
    ::closedir(folder);
    int removed = 0;
    for (const std::string& name : names) {
        // The last seven characters must be a dot and six letters or digits. For salt.a1B2c3, 11
        // characters long, the dot is at 4 and the stem is salt, a known state file.
        const std::size_t dot = name.size() >= 7 ? name.size() - 7 : std::string::npos;
        if (dot == std::string::npos || name[dot] != '.')
            continue;
        const std::string_view stem = std::string_view(name).substr(0, dot);
        if (std::find(std::begin(kStateFiles), std::end(kStateFiles), stem) == std::end(kStateFiles))
            continue;
        const std::string_view suffix = std::string_view(name).substr(dot + 1);
        if (!std::all_of(suffix.begin(), suffix.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            }))
            continue;
        const std::string path = directory + '/' + name;
        struct stat facts {};
        // lstat does not follow links, so a link with such a name is left in place.
        if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
            continue;
        const std::int64_t changed =
            static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1000 + facts.st_mtim.tv_nsec / 1'000'000;
        // A file dated in the future has a negative age and stays.
        if (now - changed > kLeftoverAge && ::unlink(path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

bool Recorder::replaceFile(const std::string& path, std::string_view text)
{
    // Named as QSaveFile names its temporaries (a dot and six characters after the name), so that a
    // launch's sweep of leftovers knows it.
    std::string temporary = path + ".XXXXXX";
    // The temporary lies beside its target, hence on the same file system, where rename replaces
    // the old file in one step: a reader finds the old text or the new, never a part.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool whole = ::fchmod(fd, 0600) == 0;
    for (std::size_t at = 0; whole && at < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + at, text.size() - at);
        // An interrupted write is tried again and a short one goes on from where it stopped; any
        // other failure ends the loop.
        if (wrote < 0 && errno == EINTR)
            continue;
        whole = wrote > 0;
        if (whole)
            at += static_cast<std::size_t>(wrote);
    }
    // The content must reach the disk before the rename, or a power cut could leave the final name
    // on an incomplete file.
    whole = whole && ::fsync(fd) == 0;
    // close stands first in the condition so that the descriptor is closed even after an earlier
    // failure.
    whole = ::close(fd) == 0 && whole;
    if (!whole || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::vector<std::shared_ptr<Chunk>> Recorder::scanChunks(const std::string& directory,
                                                         std::string_view except,
                                                         const std::set<std::string>& live, int* setAside)
{
    std::vector<std::shared_ptr<Chunk>> chunks;
    DIR* folder = ::opendir(directory.c_str());
    if (!folder)
        return chunks;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder))
        names.emplace_back(entry->d_name);
    ::closedir(folder);
    constexpr std::string_view cutMark = ".veylog.cut-";
    for (const std::string& name : names) {
        const std::string path = directory + '/' + name;
        // A cut file carries its session's sid after the mark. It is removed unless that session
        // is still live, and it is never opened as a chunk.
        if (const auto at = name.find(cutMark); at != std::string::npos) {
            if (!live.contains(name.substr(at + cutMark.size())))
                ::unlink(path.c_str());
            continue;
        }
        if (!name.ends_with(Chunk::ending) || name == except)
            continue;
        // A name that does not parse is not skipped: the file is still tried below and, if it is
        // no chunk, set aside.
        if (const auto parts = Chunk::parseName(name); parts && live.contains(parts->sid))
            continue;
        // What cannot be opened as a chunk leaves the directory, so the next launch does not meet
        // it again. Only files really moved are counted.
        if (auto chunk = Chunk::open(path))
            chunks.push_back(std::move(chunk));
        else if (setAsideFile(path, directory, Chunk::fileSize) && setAside)
            ++*setAside;
    }
    // Oldest session first, and by index within a session. lastFileLocked relies on this order to
    // find a session's newest file.
    std::stable_sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) {
        return a->t0() != b->t0() ? a->t0() < b->t0() : a->index() < b->index();
    });
    return chunks;
}

std::shared_ptr<Chunk> Recorder::createChunk(std::int64_t index, std::int64_t nextSequence,
                                             std::int64_t lastTime, const std::string& envelope,
                                             std::int64_t t0, const std::string& sid, bool prefault) const
{
    const std::string path = pathOf(Chunk::fileName(t0, sid, index));
    const Chunk::Start start{envelope, nextSequence, lastTime};
    std::shared_ptr<Chunk> chunk =
        m_config.makeChunk ? m_config.makeChunk(path, start) : Chunk::create(path, start);
    if (chunk && prefault)
        chunk->prefault();
    return chunk;
}

std::int64_t Recorder::elapsed() const
{
    // The configured clock replaces the boot clock altogether; both count milliseconds since the
    // session began.
    if (m_config.sessionClock)
        return m_config.sessionClock();
    return bootMilliseconds() - m_startBoot;
}

std::int64_t Recorder::ageNow() const
{
    // The smaller of two readings, so a wall clock set forward cannot make records look old. With
    // t0 at 1,000,000 and 5,000 elapsed, a clock jumped to 9,000,000 gives 1,005,000; one set back
    // to 900,000 gives 900,000.
    return std::min(m_envelope.t0 + elapsed(), m_config.now());
}

void Recorder::recordLaunch()
{
    std::string prev = "none";
    // A hang is tested first, so a session that died hanging is reported as a hang and not just as
    // unclean.
    if (m_previous)
        prev = m_previous->hangSince ? "hang" : m_previous->endedUncleanly() ? "unclean" : "clean";
    const std::int64_t quickDeaths = m_marker ? m_marker->quickDeaths() : 0;
    append(Kind::launch, 0, nullptr, [&](JSONWriter& writer) {
        // Built and closed as an object of its own, then copied in as the value of f.
        JSONWriter fields = JSONWriter::object();
        fields.string("prev", prev);
        if (quickDeaths > 0)
            fields.integer("quick_deaths", quickDeaths);
        fields.close();
        writer.prefix("f");
        writer.text += fields.text;
    });
}

bool Recorder::setAsideFile(const std::string& path, const std::string& folder, std::int64_t most,
                            std::size_t kept)
{
    const std::string aside = folder + "/aside";
    ::mkdir(aside.c_str(), 0700);
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string target = aside + '/' + name;
    // If the file cannot be moved it is deleted instead, and false keeps it out of the caller's
    // count.
    if (::rename(path.c_str(), target.c_str()) != 0) {
        ::unlink(path.c_str());
        return false;
    }
    // Kept to look at, never read again: a huge file keeps no more than a kit's file can hold. The
    // name moved may be a link, or a second name of someone else's file; what it leads to is not
    // the kit's to cut.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_size > most)
            (void)::ftruncate(fd, static_cast<off_t>(most));
        ::close(fd);
    }
    std::vector<std::pair<std::int64_t, std::string>> files;
    if (DIR* listing = ::opendir(aside.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string other = aside + '/' + entry->d_name;
            struct stat about {};
            // Leaves out the directory's own dot entries. Links are listed too, so they count
            // towards the number kept; removing one leaves its target untouched.
            if (entry->d_name[0] != '.' && ::lstat(other.c_str(), &about) == 0 &&
                (S_ISREG(about.st_mode) || S_ISLNK(about.st_mode)))
                files.emplace_back(static_cast<std::int64_t>(about.st_mtime), other);
        }
        ::closedir(listing);
    }
    // The newest first; of two as new, the one just set aside.
    std::sort(files.begin(), files.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return (a.second == target) > (b.second == target);
    });
    // With kept at 3 and five files, the two oldest go.
    for (std::size_t i = kept; i < files.size(); ++i)
        ::unlink(files[i].second.c_str());
    return true;
}

// Runs on the recorder's thread while other threads may already be appending, so all reading comes
// first and the lock is held only to hand over the results.
void Recorder::openStore()
{
    int setAside = 0;
    auto scanned = scanChunks(m_config.directory, m_current->name(), m_liveSessions, &setAside);
    if (!m_config.backlog) {
        // Nothing is ever sent from this store: the earlier sessions' files are of no use to anyone.
        for (auto& chunk : scanned) {
            // The path is copied out because the chunk is let go before its file is removed.
            const std::string path = chunk->path();
            chunk.reset();
            ::unlink(path.c_str());
        }
        scanned.clear();
    }
    // A missing file or an unknown word means all.
    SendMode mode = SendMode::all;
    if (const auto text = readSmallFile(pathOf("mode"))) {
        if (*text == "errors")
            mode = SendMode::errors;
        else if (*text == "off")
            mode = SendMode::off;
    }
    std::set<std::string> seen;
    if (const auto text = readSmallFile(pathOf("seen"))) {
        std::size_t start = 0;
        while (start < text->size()) {
            // find gives npos on a last line without a line feed, and min turns that into the end
            // of the text. Blank lines are skipped: "a", an empty line and "b" give two entries.
            const std::size_t feed = std::min(text->find('\n', start), text->size());
            if (feed > start)
                seen.insert(text->substr(start, feed - start));
            start = feed + 1;
        }
    }
    {
        std::lock_guard lock(m_lock);
        m_mode = mode;
        m_seenReports = std::move(seen);
        for (auto& chunk : scanned)
            m_older.push_back(std::move(chunk));
        settleLocked();
    }
    // Must follow the hand-over above: recordEnd looks for each session's last file in m_older.
    recordPreviousEnd();
    if (setAside > 0) {
        const LogField files = LogField::integer("count", setAside);
        step("veylog.chunk_aside", std::span<const LogField>(&files, 1));
    }
    cutClosedFiles();
}

void Recorder::recordPreviousEnd()
{
    if (m_previous)
        recordEnd(*m_previous);
    for (const PreviousSession& orphan : m_orphans)
        recordEnd(orphan);
}

void Recorder::recordEnd(const PreviousSession& session)
{
    if (!session.endedUncleanly())
        return;
    // The later of the last sign of life and the last hang reading is taken as the time of death.
    const std::int64_t end = std::max(session.lastT, session.hangT);
    // Prefers a new file for an end more than a day old, then the session's own last file. With
    // neither, the end is recorded in the current session, without the old time.
    const std::shared_ptr<Chunk> late = lateEndFile(session.sid, end);
    std::shared_ptr<Chunk> target = late;
    if (!target) {
        std::lock_guard lock(m_lock);
        target = lastFileLocked(session.sid);
    }
    if (!session.hangSince) {
        const std::string_view ph = phaseName(session.phase);
        const auto body = [&](JSONWriter& writer) { writer.string("ph", ph); };
        if (target) {
            const Appended stored = append(Kind::unclean, end, target, body);
            if (stored.outcome == Appended::Outcome::stored) {
                // A session that ended in the background only marks the store dirty; an end in any
                // other phase kicks a send.
                if (session.phase == Phase::back)
                    markDirty();
                else
                    kick(word(Kind::unclean));
            }
        } else {
            append(Kind::unclean, std::nullopt, nullptr, body);
        }
    } else {
        CrashFacts facts;
        facts.kind = CrashFacts::Kind::hang;
        facts.source = CrashFacts::Source::marker;
        // Clamped at zero in case the readings are out of order. A hang since 12,000 last seen at
        // 19,500 gives 7,500 ms.
        facts.hangMs = std::max<std::int64_t>(0, session.hangT - *session.hangSince);
        facts.fatal = true;
        // Built from the sid alone, so the same session's hang gets the same key each time.
        facts.dedupeKey = "marker:" + session.sid;
        if (target)
            crash(facts, end, target);
        else
            crash(facts);
    }
    if (late) {
        std::lock_guard lock(m_lock);
        // Moves the late file's last time up to the present, counted from its own t0, and never
        // back. For a session begun three days ago that is about 259,200,000.
        late->setLastTime(std::max(late->lastTime(), ageNow() - late->t0()));
    }
}

std::shared_ptr<Chunk> Recorder::lateEndFile(const std::string& sid, std::int64_t t)
{
    const std::int64_t now = ageNow();
    std::shared_ptr<Chunk> last;
    std::int64_t largestIndex = -1;
    {
        std::lock_guard lock(m_lock);
        for (const auto& chunk : m_older)
            if (chunk->sid() == sid)
                largestIndex = std::max(largestIndex, chunk->index());
        last = lastFileLocked(sid);
    }
    // Both sides are in milliseconds. An end exactly a day old still counts as recent, and a
    // session with no file left has nothing to continue.
    if (!last || now - (last->t0() + t) <= kDay)
        return nullptr;
    // Takes the next index after the largest and goes on with the last file's sequence, so neither
    // a name nor a number is used twice: files 0 and 2 are followed by 3.
    auto late = createChunk(largestIndex + 1, last->nextSequence(), t, last->envelope(), last->t0(), sid);
    if (!late)
        return nullptr;
    std::lock_guard lock(m_lock);
    // The place is looked up afresh, as the list may have changed while the lock was free. The new
    // file goes right after the session's last one, or to the end if none is left.
    auto after = m_older.end();
    for (auto it = m_older.begin(); it != m_older.end(); ++it)
        if ((*it)->sid() == sid)
            after = it + 1;
    m_older.insert(after, late);
    settleLocked();
    return late;
}

std::shared_ptr<Chunk> Recorder::lastFileLocked(const std::string& sid)
{
    std::vector<std::shared_ptr<Chunk>> chunks;
    for (const auto& chunk : m_older)
        if (chunk->sid() == sid)
            chunks.push_back(chunk);
    if (chunks.empty())
        return nullptr;
    // Searches from the newest file back, past empty ones, to the last that holds records. If that
    // one still has room, it is the answer.
    for (std::size_t i = chunks.size(); i-- > 0;) {
        const auto& chunk = chunks[i];
        if (chunk->records() == 0)
            continue;
        if (chunk->records() < Chunk::maxRecords)
            return chunk;
        for (std::size_t j = i + 1; j < chunks.size(); ++j)
            if (chunks[j]->records() == 0) {
                // The file with records is full, so the first empty one after it takes over,
                // continuing its numbering and time as if the session had rolled.
                chunks[j]->setNextSequence(chunk->nextSequence());
                chunks[j]->setLastTime(chunk->lastTime());
                return chunks[j];
            }
        return chunk;
    }
    // Every file of the session is empty, so the newest will do.
    return chunks.back();
}

void Recorder::markExit()
{
    Phase before = Phase::none;
    {
        std::lock_guard lock(m_lock);
        if (m_marker) {
            before = m_marker->phase();
            // A value beyond the known phases is treated as none, so that no phase is written for
            // it.
            if (static_cast<std::uint8_t>(before) > static_cast<std::uint8_t>(Phase::exiting))
                before = Phase::none;
        }
    }
    // The exchange lets just one caller through, even when two threads announce the exit together.
    if (before == Phase::exiting || m_exitRecorded.exchange(true))
        return;
    append(Kind::exit, std::nullopt, nullptr, [&](JSONWriter& writer) {
        if (before != Phase::none)
            writer.string("ph", phaseName(before));
    });
    // The phase changes only once the exit record has been appended; a death between the two
    // leaves the former phase in the marker.
    std::lock_guard lock(m_lock);
    if (m_marker)
        m_marker->setPhase(Phase::exiting);
}

std::int64_t Recorder::quickDeaths() const
{
    std::lock_guard lock(m_lock);
    return m_marker ? m_marker->quickDeaths() : 0;
}

Phase Recorder::phase() const
{
    std::lock_guard lock(m_lock);
    return m_marker ? m_marker->phase() : Phase::none;
}

void Recorder::setPhase(Phase phase)
{
    std::lock_guard lock(m_lock);
    if (m_marker)
        m_marker->setPhase(phase);
}

void Recorder::watchdogAlive()
{
    const std::int64_t now = elapsed();
    std::lock_guard lock(m_lock);
    // Kept from falling behind the newest record, whose time may be later than the reading taken
    // before the lock.
    if (m_marker)
        m_marker->setLastT(std::max(now, m_tail.lastTime));
}

void Recorder::watchdogHanging(std::int64_t since, std::int64_t t)
{
    std::lock_guard lock(m_lock);
    if (!m_marker)
        return;
    // The time goes in before the start, which is what declares the hang: a death between the two
    // lines leaves no hang without its time. One is added because zero means no hang, and a hang
    // may begin at 0.
    m_marker->setHangT(t);
    m_marker->setHangStartPlusOne(since + 1);
}

void Recorder::watchdogRecovered(std::int64_t since, std::int64_t ms)
{
    {
        std::lock_guard lock(m_lock);
        if (m_marker) {
            // Cleared in the opposite order, the start first, for the same reason.
            m_marker->setHangStartPlusOne(0);
            m_marker->setHangT(0);
        }
    }
    CrashFacts facts;
    facts.kind = CrashFacts::Kind::hang;
    facts.source = CrashFacts::Source::watchdog;
    facts.hangMs = ms;
    facts.fatal = false;
    // The start time tells one hang of the session from another.
    facts.dedupeKey = "watchdog:" + std::to_string(since);
    crash(facts);
}

std::string Recorder::currentName() const
{
    std::lock_guard lock(m_lock);
    return m_current->name();
}

std::vector<std::string> Recorder::olderNames() const
{
    // The names are copied out under the lock, so the caller's list stays as it was when chunks
    // are later added or removed.
    std::lock_guard lock(m_lock);
    std::vector<std::string> names;
    for (const auto& chunk : m_older)
        names.push_back(chunk->name());
    return names;
}

std::map<DropWhy, std::int64_t> Recorder::drops() const
{
    std::lock_guard lock(m_lock);
    return m_drops;
}

SendMode Recorder::mode() const
{
    std::lock_guard lock(m_lock);
    return m_mode;
}

std::set<std::string> Recorder::seenReports() const
{
    std::lock_guard lock(m_lock);
    return m_seenReports;
}

} // namespace VeyLogKit
