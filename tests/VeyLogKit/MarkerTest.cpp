/*
 * Tests how sessions claim one of four slot files and what they learn from records left in them.
 * Forked processes play the other sessions: killed, they leave a record without a clean end, and
 * while they live they keep their slot locked. A claim then sorts the other sessions into the
 * previous one of its own slot, the live ones and the orphans. Damaged records are built by hand
 * and parsed directly, and torn reads and failing locks are fed in through function arguments.
 */
#include "VeyLogKit/Marker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace VeyLogKit;
using namespace Qt::StringLiterals;

namespace {

// A session in another process: it claims a slot, writes its phase and latest sign of life, says which
// slot it holds and then lives until it is killed, leaving its record as a crash would.
class Session {
public:
    // Returns once the child has answered, and the child answers only after writing its record, so
    // a test can rely on slot and record at once. If the pipe or the fork fails, the slot stays
    // '?'.
    Session(const std::string& folder, const std::string& sid, Phase phase, std::int64_t lastT)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            // The claim stays in scope through the endless loop below, so the child holds its slot
            // until it is killed.
            auto claim = Marker::claim(folder, sid, 1'700'000'000'000);
            char answer = 'n';
            if (claim && claim->marker) {
                claim->marker->setPhase(phase);
                claim->marker->setLastT(lastT);
                const std::string& path = claim->marker->path();
                // The first slot's file has no number, so it is named '0' here; for the others the
                // last character serves, as in "marker-2" giving '2'.
                answer = path.ends_with("marker") ? '0' : path.back();
            }
            // The child must never leave this branch, or it would go on running the tests as a
            // second copy of the program.
            [[maybe_unused]] const ssize_t wrote = ::write(fds[1], &answer, 1);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        // The parent has closed its own writing end, so if the child dies without an answer this
        // read ends with 0 bytes instead of blocking.
        if (::read(fds[0], &m_slot, 1) != 1)
            m_slot = '?';
        ::close(fds[0]);
    }
    ~Session() { kill(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // '0' to '3' for the slot it claimed, 'n' when it got none.
    char slot() const { return m_slot; }
    // Can be called more than once: the destructor calls it again after a test has.
    void kill()
    {
        // A pid of -1 must not reach the system call, where it would mean every process this user
        // may signal.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        // Waiting makes sure the child is gone, and its lock with it, before the test claims
        // again.
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    char m_slot = '?';
};

// Each test gets a folder of its own, empty at the start, so no slot or record carries over from
// another test.
class MarkerTest : public ::testing::Test {
protected:
    std::string folder() const { return QFile::encodeName(m_dir.path()).toStdString(); }
    std::string slotPath(int slot) const { return folder() + '/' + std::string(Marker::slotNames[slot]); }
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }

    std::optional<Marker::Claim> claim(const std::string& sid = "aaaaaaaaaaaaaaaa", std::int64_t t0 = 5)
    {
        return Marker::claim(folder(), sid, t0);
    }

    QTemporaryDir m_dir;
};

// Lays out the 72 bytes of a record: magic at 0, sid at 8 padded with zeros to 16 bytes, t0 at 24,
// the phase byte at 32, then from 40 the last sign of life, the hang start plus one, the hang's
// latest time and the quick deaths. The fields array holds the numbers in that same order.
std::string record(std::string_view magic, std::string_view sid, std::uint8_t phase,
                   std::array<std::int64_t, 5> fields)
{
    std::string bytes(72, '\0');
    std::memcpy(bytes.data(), magic.data(), 8);
    std::memcpy(bytes.data() + 8, sid.data(), std::min<size_t>(sid.size(), 16));
    std::memcpy(bytes.data() + 24, &fields[0], 8);
    bytes[32] = static_cast<char>(phase);
    std::memcpy(bytes.data() + 40, &fields[1], 32);
    return bytes;
}

} // namespace

TEST_F(MarkerTest, TheFirstSessionInAnEmptyFolderMakesOnlyTheFirstSlot)
{
    auto first = claim("0123456789abcdef", 1'734'000'000'000);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->marker);
    EXPECT_TRUE(first->marker->isLocked());
    EXPECT_FALSE(first->previous);
    EXPECT_TRUE(first->live.empty());
    EXPECT_TRUE(first->orphans.empty());
    EXPECT_EQ(files(), QStringList{u"marker"_s});
    struct stat info {};
    ASSERT_EQ(::stat(slotPath(0).c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 4096);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    first->marker->setPhase(Phase::front);
    first->marker->setLastT(321);
    // The start is stored plus one so that zero can mean no hang; 101 reads back as 100 below.
    first->marker->setHangStartPlusOne(101);
    first->marker->setHangT(250);
    QFile file(QString::fromStdString(slotPath(0)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The whole 4096-byte file is handed over, so the bytes after the record must not disturb the
    // parsing.
    EXPECT_EQ(Marker::parse(bytes.constData(), static_cast<size_t>(bytes.size())),
              (PreviousSession{"0123456789abcdef", 1'734'000'000'000, Phase::front, 321, 100, 250, 0}));
}

TEST_F(MarkerTest, RecordsThatAreForeignOrDamagedAreNoSession)
{
    struct Row {
        const char* why;
        std::string bytes;
        std::optional<PreviousSession> read;
    };
    // Phases 1 to 4 are read as launching, front, back and exiting. A negative number anywhere
    // rejects the whole record, not just its field.
    const Row rows[] = {
        {"a session", record("VYMARK01", "0123456789abcdef", 2, {7, 3000, 0, 0, 2}),
         PreviousSession{"0123456789abcdef", 7, Phase::front, 3000, std::nullopt, 0, 2}},
        {"hanging since 10", record("VYMARK01", "0123456789abcdef", 1, {7, 3000, 11, 2999, 0}),
         PreviousSession{"0123456789abcdef", 7, Phase::launching, 3000, 10, 2999, 0}},
        {"a short sid", record("VYMARK01", "abc", 4, {7, 1, 0, 0, 0}),
         PreviousSession{"abc", 7, Phase::exiting, 1, std::nullopt, 0, 0}},
        {"phase back is still read", record("VYMARK01", "abc", 3, {7, 1, 0, 0, 0}),
         PreviousSession{"abc", 7, Phase::back, 1, std::nullopt, 0, 0}},
        {"wrong magic", record("VYMARK02", "abc", 1, {7, 1, 0, 0, 0}), std::nullopt},
        {"zeroed magic", record(std::string(8, '\0'), "abc", 1, {7, 1, 0, 0, 0}), std::nullopt},
        {"phase 5", record("VYMARK01", "abc", 5, {7, 1, 0, 0, 0}), std::nullopt},
        {"phase 7", record("VYMARK01", "abc", 7, {7, 1, 0, 0, 0}), std::nullopt},
        {"sid not ASCII", record("VYMARK01", "ab\xc3\xa9", 1, {7, 1, 0, 0, 0}), std::nullopt},
        {"negative t0", record("VYMARK01", "abc", 1, {-7, 1, 0, 0, 0}), std::nullopt},
        {"negative lastT", record("VYMARK01", "abc", 1, {7, -1, 0, 0, 0}), std::nullopt},
        {"negative hang start", record("VYMARK01", "abc", 1, {7, 1, -5, 0, 0}), std::nullopt},
        {"negative hangT", record("VYMARK01", "abc", 1, {7, 1, 0, -5, 0}), std::nullopt},
        {"negative quick deaths", record("VYMARK01", "abc", 1, {7, 1, 0, 0, -1}), std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Marker::parse(row.bytes.data(), row.bytes.size()), row.read) << row.why;
    // One byte short of the 72 that a record takes.
    EXPECT_FALSE(Marker::parse(rows[0].bytes.data(), 71)) << "a short read";
}

TEST_F(MarkerTest, AnUncleanEndSoonAfterTheStartCountsAsAQuickDeath)
{
    struct Row {
        Phase phase;
        std::int64_t lastT;
        bool quick;
    };
    // Quick means a last sign of life below 5000 in a phase that is neither exiting nor none: 4999
    // counts, 5000 does not.
    const Row rows[] = {{Phase::launching, 3000, true},  {Phase::launching, 4999, true},
                        {Phase::launching, 5000, false}, {Phase::front, 0, true},
                        {Phase::exiting, 3000, false},   {Phase::none, 3000, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "phase " << int(row.phase) << " lastT " << row.lastT);
        // Two quick deaths before, each in its own process killed while launching.
        for (const char* sid : {"1111111111111111", "2222222222222222"}) {
            // Leaving the loop body kills this session, so the next one finds slot 0 free again
            // and counts one death more.
            Session dying(folder(), sid, Phase::launching, 1200);
            ASSERT_EQ(dying.slot(), '0');
        }
        Session last(folder(), "3333333333333333", row.phase, row.lastT);
        ASSERT_EQ(last.slot(), '0');
        // Without this, slot 0 would still be held and the claim below would get another one.
        last.kill();

        auto next = claim();
        ASSERT_TRUE(next && next->marker);
        ASSERT_TRUE(next->previous);
        EXPECT_EQ(next->previous->sid, "3333333333333333");
        EXPECT_EQ(next->previous->phase, row.phase);
        EXPECT_EQ(next->previous->lastT, row.lastT);
        // The previous record keeps its own count of 2; the new marker goes on to 3 after a quick
        // death and otherwise starts again at 0.
        EXPECT_EQ(next->previous->quickDeaths, 2);
        EXPECT_EQ(next->marker->quickDeaths(), row.quick ? 3 : 0);
        EXPECT_TRUE(next->orphans.empty());
        // Ends this row cleanly, so that the first session of the next row starts again from a
        // count of 0.
        next->marker->setPhase(Phase::exiting);
        next->marker->setLastT(60'000);
    }
}

TEST_F(MarkerTest, LiveSessionsHoldTheirSlotsAndAFifthClaimGetsNone)
{
    std::vector<std::unique_ptr<Session>> sessions;
    const std::string sids[] = {"a000000000000000", "b000000000000000", "c000000000000000"};
    for (int i = 0; i < 3; ++i) {
        sessions.push_back(std::make_unique<Session>(folder(), sids[i], Phase::front, 9000));
        ASSERT_EQ(sessions.back()->slot(), '0' + i);
    }
    {
        // The inner scope gives slot 3 back at its end, for the forked session after it to take.
        auto fourth = claim("d000000000000000");
        ASSERT_TRUE(fourth && fourth->marker);
        EXPECT_EQ(fourth->marker->path(), slotPath(3));
        // The live set names the other sessions, not the claiming one.
        EXPECT_EQ(fourth->live, (std::set<std::string>(std::begin(sids), std::end(sids))));
        EXPECT_TRUE(fourth->orphans.empty());
        // Within this process too a held slot is held: the claim is refused rather than shared.
        EXPECT_FALSE(claim("e000000000000000"));
    }
    sessions.push_back(std::make_unique<Session>(folder(), "d000000000000000", Phase::front, 9000));
    ASSERT_EQ(sessions.back()->slot(), '3');
    // With all four slots held there is no claim at all, which differs from a claim without a
    // marker.
    EXPECT_FALSE(claim("e000000000000000"));
    Session fifth(folder(), "e000000000000000", Phase::front, 9000);
    EXPECT_EQ(fifth.slot(), 'n');
}

TEST_F(MarkerTest, ADeadSessionInAnotherSlotIsReportedOnce)
{
    {
        // All three die at the end of this scope, leaving their records behind in slots 0 to 2.
        Session a(folder(), "a000000000000000", Phase::front, 70'000);
        Session b(folder(), "b000000000000000", Phase::launching, 800);
        Session c(folder(), "c000000000000000", Phase::exiting, 90'000);
        ASSERT_EQ(a.slot(), '0');
        ASSERT_EQ(b.slot(), '1');
        ASSERT_EQ(c.slot(), '2');
    }
    {
        auto next = claim("d000000000000000");
        ASSERT_TRUE(next && next->marker);
        // The lowest free slot is taken, and its old record becomes the previous session rather
        // than an orphan.
        EXPECT_EQ(next->marker->path(), slotPath(0));
        ASSERT_TRUE(next->previous);
        EXPECT_EQ(next->previous->sid, "a000000000000000");
        ASSERT_EQ(next->orphans.size(), 1u) << "the session that exited is no orphan";
        EXPECT_EQ(next->orphans[0].sid, "b000000000000000");
        EXPECT_EQ(next->orphans[0].lastT, 800);
        EXPECT_TRUE(next->live.empty());
        next->marker->setPhase(Phase::exiting);
    }
    auto later = claim("e000000000000000");
    ASSERT_TRUE(later && later->marker);
    // The second session's record was reported by the claim before, so it must not come up again,
    // though its file is still there.
    EXPECT_TRUE(later->orphans.empty());
    EXPECT_EQ(files(), (QStringList{u"marker"_s, u"marker-1"_s, u"marker-2"_s}));
}

TEST_F(MarkerTest, ATornReadOfALiveSlotIsReadAgain)
{
    // Static, so that the lambdas can use them without a capture and still be passed as plain
    // functions.
    static int reads = 0;
    static int pauses = 0;
    static int tornReads = 0;
    static std::string good;
    good = record("VYMARK01", "0123456789abcdef", 2, {7, 3000, 0, 0, 0});
    const auto read = [](int, void* buffer, size_t count, off_t) -> ssize_t {
        ++reads;
        std::string bytes = good;
        // With tornReads at 4, reads 1 and 3 come back short, 2 and 4 have a zeroed magic, and the
        // fifth is whole.
        if (reads <= tornReads) {
            // The owner is rewriting: first a short read, then the record with its magic still zero.
            if (reads % 2 == 1)
                return 40;
            std::memset(bytes.data(), 0, 8);
        }
        std::memcpy(buffer, bytes.data(), std::min(count, bytes.size()));
        return static_cast<ssize_t>(std::min(count, bytes.size()));
    };
    const auto pause = [] { ++pauses; };

    reads = pauses = 0;
    tornReads = 4;
    // The descriptor can be -1 because the reader passed in ignores it.
    const auto session = Marker::liveSession(-1, read, pause);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->sid, "0123456789abcdef");
    EXPECT_EQ(reads, 5);
    // One pause after each failed read and none after the good one.
    EXPECT_EQ(pauses, 4);

    reads = pauses = 0;
    tornReads = 1000;
    EXPECT_FALSE(Marker::liveSession(-1, read, pause));
    EXPECT_EQ(reads, 5) << "gives up after five reads";
}

TEST_F(MarkerTest, LocksThatFailOnTheFileSystemGiveAMarkerWithoutLock)
{
    {
        // The last argument replaces the locking call and returns an error number. ENOLCK means
        // locks do not work here, not that another session holds the slot, so the first slot is
        // used unlocked.
        const auto claimed = Marker::claim(folder(), "a000000000000000", 1, [](int) { return ENOLCK; });
        ASSERT_TRUE(claimed && claimed->marker);
        EXPECT_FALSE(claimed->marker->isLocked());
        EXPECT_EQ(claimed->marker->path(), slotPath(0));
        EXPECT_EQ(files(), QStringList{u"marker"_s}) << "no other slot is looked at";
    }
    // A folder that cannot hold the slotNames: the session runs without a marker.
    const auto none = Marker::claim(folder() + "/missing", "a000000000000000", 1);
    // The claim exists but its marker is empty, unlike the nullopt given when all slots are held.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->marker);
}
