#include "Ferrow/Accounts/AccountPictureStore.h"
#include "Ferrow/Launch/SingleInstance.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalForwarded.h"
#include "RcloneKit/Journal/JournalTagKey.h"
#include "RcloneKit/Journal/JournalWriter.h"
#include "RcloneKit/Transfer/RunningJobsStore.h"

#include "support/FifoRescue.h"
#include "support/OddFiles.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::asideBeside;
using FerrowTest::makeOdd;
using FerrowTest::Odd;
using FerrowTest::typeAt;

namespace {

const struct {
    Odd odd;
    const char* name;
    const char* kind;
} kOdds[] = {
    {Odd::fifo, "a FIFO", "fifo"},
    {Odd::folder, "a folder", "folder"},
    {Odd::socket, "a socket", "socket"},
    {Odd::linkToZero, "a link to /dev/zero", "link"},
    {Odd::hugeSparse, "a 2 GB sparse file", "huge"},
};

// A writer blocked opening a FIFO for writing waits for a reader: this one comes after `patience`
// and stays, so that the writer goes on and the test ends, failing.
class FifoReader {
public:
    explicit FifoReader(QString path) : m_path(std::move(path))
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (m_stopped.wait_for(lock, std::chrono::seconds(3), [this] { return m_stop; }))
                return;
            m_fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat status {};
            if (m_fd >= 0 && ::fstat(m_fd, &status) == 0 && S_ISFIFO(status.st_mode))
                m_freed = true;
        });
    }
    ~FifoReader() { stop(); }
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_stopped.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool freed() const { return m_freed; }

private:
    QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stop = false;
    bool m_freed = false;
    int m_fd = -1;
    std::thread m_thread;
};

// A journal of the test's own in "<dir>/logs", with every event it is handed.
class OwnJournal {
public:
    explicit OwnJournal(const QString& folder)
    {
        m_writer = std::make_shared<JournalWriter>(folder, JournalWriter::Limits(), true, folder, folder);
        m_writer->setForward([this](const JournalForwarded& forwarded) {
            const std::lock_guard lock(m_mutex);
            m_events.append(forwarded.event);
        });
        Journal::install(m_writer);
    }
    ~OwnJournal()
    {
        Journal::uninstall();
        m_writer->flush();
        m_writer.reset();
    }
    // The "app.state_cleared" lines so far, as "<file> <kind> <done>".
    QStringList cleared()
    {
        m_writer->flush();
        const std::lock_guard lock(m_mutex);
        QStringList lines;
        for (const JournalEvent& event : std::as_const(m_events)) {
            if (event.full() != u"app.state_cleared")
                continue;
            QStringList words;
            for (const auto& field : event.fields)
                words.append(field.value.text());
            lines.append(words.join(u' '));
        }
        return lines;
    }

private:
    std::shared_ptr<JournalWriter> m_writer;
    std::mutex m_mutex;
    QList<JournalEvent> m_events;
};

// Runs `work` on a thread of its own and tells whether it ended within `limit`; one that did not is
// left to end by itself (a rescue frees it), so a test fails instead of hanging.
bool endsWithin(std::function<void()> work, std::chrono::seconds limit)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([work = std::move(work), done] {
        work();
        done->store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool ended = done->load();
    thread.join();
    return ended;
}

} // namespace

// The launch's and the quit's own files, each of every odd kind: the single-instance lock, the
// settings lock, the journal's tag key, its run marker and its log. None holds the launch or the
// quit: what stood there is moved aside, kept as it was, the file is made anew, and the journal has
// one line that names the file only as the program calls it.
TEST(OddStateFiles, NoneHoldsTheLaunchOrTheQuitAndEachLeavesOneLine)
{
    struct Holder {
        const char* file;
        // Where the file lies in a run's folder.
        QString within;
        // Whether a huge file there is none of ours; a huge log is simply rotated away, a huge store
        // read as far as its cap.
        bool hugeIsOdd;
        // Whether it runs on the main thread, as it does at a launch (its own limit bounds it).
        bool onMain;
        // Reads and writes it as the launch and the quit do; true when that went as for no odd file.
        std::function<bool(const QString& run, const QString& path)> use;
    };
    const Holder holders[] = {
        {"ferrow.lock", u"share/Ferrow/ferrow.lock"_s, true, true,
         [](const QString&, const QString& path) {
             SingleInstance instance(QFileInfo(path).path(), std::nullopt);
             return instance.claim(std::chrono::milliseconds(300)) == SingleInstance::Claim::first &&
                    instance.holdsLock();
         }},
        {"ferrow.json.lock", u"config/Ferrow/ferrow.json.lock"_s, true, false,
         [](const QString&, const QString& path) {
             const QString settings = path.chopped(5);
             {
                 QSettingsStore store(settings);
                 store.set(StoredValue(qint64(7)), u"simultaneousJobs"_s);
                 store.flush();
             }
             QFile file(settings);
             return file.open(QIODevice::ReadOnly) &&
                    QJsonDocument::fromJson(file.readAll()).object().value(u"simultaneousJobs"_s).toInt() ==
                        7;
         }},
        {"journal-tags.key", u"share/Ferrow/journal-tags.key"_s, true, false,
         [](const QString&, const QString& path) {
             const QByteArray key = JournalTagKey::loadOrCreate(path);
             return key.size() == JournalTagKey::size && JournalTagKey::load(path) == key;
         }},
        {"running.marker", u"logs/running.marker"_s, true, false,
         [](const QString&, const QString& path) {
             Journal::beginRun(u"abcd1234"_s);
             return typeAt(path) == S_IFREG;
         }},
        {"ferrow.log", u"logs/ferrow.log"_s, false, false,
         [](const QString&, const QString& path) {
             Journal::beginRun(u"abcd1234"_s);
             if (!Journal::endRun(u"quit"_s, std::chrono::seconds(5)))
                 return false;
             QFile log(path);
             return typeAt(path) == S_IFREG && log.open(QIODevice::ReadOnly) &&
                    log.readAll().contains("app.quit");
         }},
        // The stores the launch reads and the first save writes, three of them as examples of all.
        {"running-jobs.json", u"share/Ferrow/running-jobs.json"_s, false, false,
         [](const QString&, const QString& path) {
             RunningJobsStore store(path);
             store.read();
             // No job runs: the file goes, as an empty list would be.
             store.save({});
             return typeAt(path) == 0;
         }},
        {"uploads.json", u"share/Ferrow/uploads.json"_s, false, false,
         [](const QString&, const QString& path) {
             const SystemWallClock wall;
             UploadTaskStore store(path, wall);
             return store.read().isEmpty();
         }},
        {"index.json", u"cache/Ferrow/Pictures/index.json"_s, false, true,
         [](const QString&, const QString& path) {
             AccountPictureStore::Parts parts;
             parts.folder = QFileInfo(path).path();
             const AccountPictureStore pictures(parts);
             return pictures.index().isEmpty();
         }},
    };
    for (const Holder& holder : holders) {
        for (const auto& odd : kOdds) {
            const std::string what = std::string(holder.file) + ", " + odd.name;
            QTemporaryDir dir;
            const QString path = dir.filePath(holder.within);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << what;
            ASSERT_TRUE(QDir().mkpath(dir.filePath(u"logs"_s))) << what;
            const FerrowTest::FifoRescue rescue(odd.odd == Odd::fifo ? QStringList{path} : QStringList());
            FifoReader reader(odd.odd == Odd::fifo ? path : QString());
            ASSERT_TRUE(odd.odd == Odd::fifo ? rescue.made() : makeOdd(odd.odd, path)) << what;
            const mode_t type = typeAt(path);
            QStringList lines;
            bool used = false;
            {
                OwnJournal journal(dir.filePath(u"logs"_s));
                // The journal's run begins before the others, as at a launch, so that their lines
                // are this run's.
                if (QLatin1StringView(holder.file) != u"running.marker" &&
                    QLatin1StringView(holder.file) != u"ferrow.log")
                    Journal::beginRun(u"abcd1234"_s);
                if (holder.onMain)
                    used = holder.use(dir.path(), path);
                else
                    EXPECT_TRUE(
                        endsWithin([&] { used = holder.use(dir.path(), path); }, std::chrono::seconds(20)))
                        << what;
                Journal::endRun(u"quit"_s, std::chrono::seconds(5));
                lines = journal.cleared();
            }
            reader.stop();
            EXPECT_TRUE(used) << what;
            EXPECT_FALSE(rescue.rescued()) << what << ": a read waited on the FIFO";
            EXPECT_FALSE(reader.freed()) << what << ": a write waited on the FIFO";
            const QStringList aside = asideBeside(path);
            // A huge store is the store's to judge: it reads what its cap allows, and sets the
            // file aside for damage with a line of its own.
            if (odd.odd == Odd::hugeSparse && !holder.hugeIsOdd) {
                EXPECT_TRUE(lines.isEmpty()) << what;
                continue;
            }
            EXPECT_EQ(aside.size(), 1) << what;
            if (aside.size() != 1)
                continue;
            EXPECT_EQ(typeAt(QDir(QFileInfo(path).path()).filePath(aside.first())), type) << what;
            EXPECT_EQ(lines, QStringList{u"%1 %2 moved_aside"_s.arg(QLatin1StringView(holder.file),
                                                                    QLatin1StringView(odd.kind))})
                << what;
        }
    }
}
