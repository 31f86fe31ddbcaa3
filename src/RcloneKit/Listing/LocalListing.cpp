#include "RcloneKit/Listing/LocalListing.h"

#include "RcloneKit/Util/DiskThreads.h"
#include "RcloneKit/Util/NaturalOrder.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace RcloneKit::LocalListing {

namespace {

// Names per batch of lstat calls, and the threads that make them beside the one reading the folder.
constexpr std::size_t kBatch = 2048;
constexpr unsigned kReaders = 4;
// Below this many names the sort keys are made on one thread.
constexpr std::size_t kSpreadFrom = 2048;

bool isAscii(const char* name, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(name[i]) >= 0x80)
            return false;
    return true;
}

WebTime timeOf(const struct timespec& t)
{
    return WebTime(std::chrono::duration_cast<WebTime::duration>(std::chrono::seconds(t.tv_sec) +
                                                                 std::chrono::nanoseconds(t.tv_nsec)));
}

// The names in the folder at `path` on which another file system is mounted.
QSet<QByteArray> mountedNames(const QString& path)
{
    QSet<QByteArray> out;
    const QString prefix = path == QLatin1String("/") ? path : path + QLatin1Char('/');
    for (const QString& point : DiskThreads::mountPoints()) {
        if (point.size() > prefix.size() && point.startsWith(prefix) &&
            point.indexOf(QLatin1Char('/'), prefix.size()) < 0)
            out.insert(QFile::encodeName(point.mid(prefix.size())));
    }
    return out;
}

// Fills in what lstat tells of each named item, under the open folder `fd`. A mount point is a
// folder, never looked at: its file system may be a share that no longer answers.
void describe(int fd, const std::vector<QByteArray>& names, std::vector<Item>& items, const QString& prefix,
              const QSet<QByteArray>& mounted)
{
    items.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const QByteArray& raw = names[i];
        Item& item = items[i];
        item.path.reserve(prefix.size() + raw.size());
        item.path.append(prefix);
        if (isAscii(raw.constData(), std::size_t(raw.size()))) {
            item.path.append(QLatin1StringView(raw));
        } else {
            item.path.append(QFile::decodeName(raw));
            // The text stands for such a name lossily and may be another item's name: the bytes stay.
            if (!raw.isValidUtf8())
                item.native = QFile::encodeName(prefix) + raw;
        }
        item.nameStart = prefix.size();
        if (!mounted.isEmpty() && mounted.contains(raw)) {
            item.isDir = true;
            continue;
        }

        struct stat st;
        if (::fstatat(fd, raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone or unreadable since the folder was read: listed without facts, a folder only when the
            // path still leads to one.
            struct stat followed;
            item.isDir = ::fstatat(fd, raw.constData(), &followed, 0) == 0 && S_ISDIR(followed.st_mode);
            continue;
        }
        item.modified = timeOf(st.st_mtim);
        if (S_ISDIR(st.st_mode)) {
            item.isDir = true;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat followed;
            if (::fstatat(fd, raw.constData(), &followed, 0) == 0) {
                if (S_ISDIR(followed.st_mode)) {
                    item.isDir = true;
                    continue;
                }
                item.size = qint64(followed.st_size);
                continue;
            }
            // A dangling link is a file of its own size.
        }
        item.size = qint64(st.st_size);
    }
}

// Names as readdir gives them, a batch at a time, and the items lstat made of them.
struct Batch {
    std::vector<QByteArray> names;
    std::vector<Item> items;
};

// The lstat calls of a big folder run on a few threads while readdir still reads: each full batch of
// names goes to whichever thread is free. On a warm cache they are nearly the whole cost of a folder.
class Describers {
public:
    Describers(int fd, const QString& prefix, const QSet<QByteArray>& mounted)
        : m_fd(fd), m_prefix(prefix), m_mounted(mounted)
    {
        for (unsigned t = 0; t < kReaders; ++t)
            m_threads.emplace_back([this] { work(); });
    }
    ~Describers() { finish(); }
    Describers(const Describers&) = delete;
    Describers& operator=(const Describers&) = delete;

    void add(Batch* batch)
    {
        {
            std::lock_guard guard(m_lock);
            m_waiting.push_back(batch);
        }
        m_wake.notify_one();
    }
    // Returns once every batch added is described.
    void finish()
    {
        {
            std::lock_guard guard(m_lock);
            m_closed = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
    }

private:
    void work()
    {
        for (;;) {
            Batch* batch = nullptr;
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [this] { return m_closed || !m_waiting.empty(); });
                if (m_waiting.empty())
                    return;
                batch = m_waiting.front();
                m_waiting.pop_front();
            }
            describe(m_fd, batch->names, batch->items, m_prefix, m_mounted);
        }
    }

    const int m_fd;
    const QString m_prefix;
    const QSet<QByteArray>& m_mounted;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Batch*> m_waiting;
    bool m_closed = false;
    std::vector<std::thread> m_threads;
};

template <typename Work> void spread(std::size_t n, Work work)
{
    if (n < kSpreadFrom) {
        work(std::size_t(0), n);
        return;
    }
    const std::size_t step = (n + kReaders - 1) / kReaders;
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < kReaders; ++t) {
        const std::size_t begin = std::min(n, t * step);
        const std::size_t end = std::min(n, begin + step);
        threads.emplace_back([&work, begin, end] { work(begin, end); });
    }
    work(std::size_t(0), std::min(n, step));
    for (std::thread& thread : threads)
        thread.join();
}

// Folders first, then files, each by the natural order of their names; stable.
void order(std::vector<Item>& items)
{
    const NaturalOrder& natural = NaturalOrder::forUser();
    const std::size_t n = items.size();
    std::vector<NaturalOrder::Key> keys(n);
    spread(n, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            keys[i] = natural.key(items[i].name().toString());
    });
    std::vector<std::size_t> positions(n);
    for (std::size_t i = 0; i < n; ++i)
        positions[i] = i;
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        if (items[a].isDir != items[b].isDir)
            return items[a].isDir;
        return keys[a].compare(keys[b]) < 0;
    });
    std::vector<Item> sorted;
    sorted.reserve(n);
    for (std::size_t i : positions)
        sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

void groupFoldersFirst(std::vector<Item>& items)
{
    std::stable_partition(items.begin(), items.end(), [](const Item& item) { return item.isDir; });
}

} // namespace

QString standardPath(const QString& path)
{
    if (path.isEmpty())
        return QStringLiteral("/");
    QString clean = QDir::cleanPath(path);
    // cleanPath keeps a leading ".." of a relative path and "/.." at the top; the top has no parent.
    while (clean.startsWith(QLatin1String("/../")))
        clean.remove(0, 3);
    if (clean == QLatin1String("/.."))
        clean = QStringLiteral("/");
    return clean;
}

Read read(const QString& path, qint64 limit, bool ordered)
{
    Read out;
    out.path = standardPath(path);
    const QByteArray encoded = QFile::encodeName(out.path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        out.error = errno;
        ::close(fd);
        return out;
    }
    const QString prefix = out.path == QLatin1String("/") ? out.path : out.path + QLatin1Char('/');
    const QSet<QByteArray> mounted = mountedNames(out.path);

    // A small folder is read and described on this thread alone; the helpers start with the first full
    // batch.
    std::vector<std::unique_ptr<Batch>> batches;
    std::optional<Describers> helpers;
    batches.push_back(std::make_unique<Batch>());
    batches.back()->names.reserve(kBatch);
    std::optional<int> failed;
    for (;;) {
        errno = 0;
        const dirent* found = ::readdir(dir);
        if (!found) {
            if (errno != 0)
                failed = errno;
            break;
        }
        if (found->d_name[0] == '.')
            continue;
        Batch& current = *batches.back();
        current.names.emplace_back(found->d_name);
        if (current.names.size() < kBatch)
            continue;
        if (!helpers)
            helpers.emplace(fd, prefix, mounted);
        helpers->add(&current);
        batches.push_back(std::make_unique<Batch>());
        batches.back()->names.reserve(kBatch);
    }
    if (helpers)
        helpers->add(batches.back().get());
    else
        describe(fd, batches.back()->names, batches.back()->items, prefix, mounted);
    helpers.reset();
    ::closedir(dir);
    if (failed) {
        out.error = failed;
        return out;
    }

    std::size_t total = 0;
    for (const auto& batch : batches)
        total += batch->items.size();
    out.items.reserve(total);
    for (const auto& batch : batches)
        std::move(batch->items.begin(), batch->items.end(), std::back_inserter(out.items));

    const qint64 count = qint64(out.items.size());
    const qint64 keep = std::max<qint64>(0, limit);
    if (ordered || count > keep)
        order(out.items);
    else
        groupFoldersFirst(out.items);
    if (count > keep) {
        out.more = count - keep;
        out.items.resize(std::size_t(keep));
    }
    return out;
}

WebListing folder(const QString& path, qint64 limit)
{
    Read found = read(path, limit, true);
    WebListing out;
    out.display = found.path;
    out.path = found.path;
    if (found.error) {
        out.error = words(*found.error);
        return out;
    }
    out.more = found.more;
    out.entries.reserve(qsizetype(found.items.size()));
    for (Item& item : found.items) {
        WebEntry entry;
        entry.name = item.name().toString();
        entry.path = std::move(item.path);
        entry.isDirectory = item.isDir;
        entry.size = item.size;
        entry.modified = item.modified;
        out.entries.append(std::move(entry));
    }
    return out;
}

QString words(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("The system did not let Ferrow open this folder. Check that you may read it.");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("That folder is not on this computer any more.");
    default:
        return QStringLiteral("Ferrow could not open this folder.");
    }
}

QString lateWords()
{
    return QStringLiteral("This folder did not answer within 20 seconds. Its disk or network share may be "
                          "busy or gone, so open it again later.");
}

QCoro::Task<WebListing> within(ContinuousClock& clock, double seconds, QString display,
                               std::optional<QString> path, std::function<WebListing()> work)
{
    WebListing late;
    late.display = std::move(display);
    late.path = std::move(path);
    late.error = lateWords();
    const QString place = path.value_or(QStringLiteral("/"));
    WebListing out = co_await DiskThreads::call<WebListing>(clock, place, std::move(work), std::move(late),
                                                            RcloneKit::seconds(seconds));
    co_return out;
}

} // namespace RcloneKit::LocalListing
