#include "RcloneKit/Transfer/FolderSnapshot.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace RcloneKit {

namespace {

using Found = std::vector<std::pair<QString, FolderSnapshot::Entry>>;

FolderSnapshot::Entry entryOf(const struct stat& st)
{
    const double modified =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    return {static_cast<qint64>(st.st_size), modified};
}

// The path without trailing slashes, so the walk's paths have one slash between their parts.
QByteArray walkRoot(const QString& path)
{
    QByteArray root = path.toUtf8();
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    return root;
}

// The system files uploads never send, by their bytes, so that no name needs a QString of its own.
bool refused(const char* name, std::size_t length)
{
    static const std::vector<QByteArray> names = [] {
        std::vector<QByteArray> out;
        for (const QString& n : TransferCommand::refusedFileNames())
            out.push_back(n.toUtf8());
        return out;
    }();
    for (const QByteArray& n : names)
        if (static_cast<std::size_t>(n.size()) == length && ::strncasecmp(n.constData(), name, length) == 0)
            return true;
    return false;
}

// A walk of the folders below one chosen folder, shared by a few threads: a folder's entries are
// read with one descriptor and each stat goes by name relative to it, so the kernel resolves one
// component, not the whole path. Folders are taken by whichever thread is free, so one deep folder
// does not leave the others idle. Links are recorded, never followed. Once `stop` is cancelled no
// thread takes another folder.
class Walk {
public:
    Walk(QByteArray root, const CancelToken* stop) : m_root(root), m_stop(stop)
    {
        m_queue.push_back(std::move(root));
    }

    void run(Found& found)
    {
        for (;;) {
            QByteArray folder;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_queue.empty() || m_busy == 0 || stopped(); });
                if (m_queue.empty() || stopped())
                    return;
                folder = std::move(m_queue.front());
                m_queue.pop_front();
                ++m_busy;
            }
            std::vector<QByteArray> below;
            // A chosen link to a folder is walked; a link met inside is not.
            read(folder, folder == m_root, found, below);
            {
                std::lock_guard lock(m_mutex);
                --m_busy;
                for (QByteArray& b : below)
                    m_queue.push_back(std::move(b));
            }
            m_wake.notify_all();
        }
    }

private:
    bool stopped() const { return m_stop && m_stop->isCancelled(); }
    static void read(const QByteArray& folder, bool chosen, Found& found, std::vector<QByteArray>& below)
    {
        const int fd =
            ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (chosen ? 0 : O_NOFOLLOW));
        if (fd < 0)
            return;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        // The chosen folder "/" has no slash to add.
        const QByteArray prefix = folder == "/" ? folder : folder + '/';
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (entry->d_type == DT_DIR) {
                below.push_back(prefix + name);
                continue;
            }
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                below.push_back(prefix + name);
                continue;
            }
            const std::size_t length = std::strlen(name);
            if (refused(name, length))
                continue;
            const QByteArray path = prefix + QByteArray::fromRawData(name, static_cast<qsizetype>(length));
            found.emplace_back(QString::fromUtf8(path), entryOf(st));
        }
        ::closedir(dir);
    }

    const QByteArray m_root;
    const CancelToken* m_stop;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    // Threads reading a folder now: the walk ends when none is and no folder waits.
    int m_busy = 0;
};

unsigned walkers()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
}

void walk(const QString& folder, QHash<QString, FolderSnapshot::Entry>& files, const CancelToken* stop)
{
    QByteArray root = walkRoot(folder);
    if (root.isEmpty())
        return;
    Walk shared(std::move(root), stop);
    std::vector<Found> found(walkers());
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < found.size(); ++i) {
        try {
            threads.emplace_back([&shared, &out = found[i]] { shared.run(out); });
        } catch (const std::system_error&) {
            // No thread to be had: the threads there are walk it all.
            break;
        }
    }
    shared.run(found[0]);
    for (std::thread& t : threads)
        t.join();
    std::size_t total = 0;
    for (const Found& f : found)
        total += f.size();
    files.reserve(files.size() + static_cast<qsizetype>(total));
    for (Found& f : found)
        for (auto& [path, entry] : f)
            files.insert(std::move(path), entry);
}

} // namespace

FolderSnapshot FolderSnapshot::take(const QList<LocalItem>& items)
{
    return take(items, nullptr);
}

FolderSnapshot FolderSnapshot::take(const QList<LocalItem>& items, const CancelToken* stop)
{
    FolderSnapshot snapshot;
    for (const LocalItem& item : items) {
        if (stop && stop->isCancelled())
            break;
        if (item.isDirectory) {
            walk(item.path, snapshot.files, stop);
            continue;
        }
        struct stat st {};
        const QByteArray path = item.path.toUtf8();
        if (path.isEmpty() || ::lstat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        snapshot.files.insert(item.path, entryOf(st));
    }
    return snapshot;
}

QCoro::Task<FolderSnapshot> FolderSnapshot::takeOffMain(QList<LocalItem> items)
{
    auto work = [items = std::move(items)] { return FolderSnapshot::take(items); };
    co_return co_await runOffMain(std::move(work));
}

QCoro::Task<FolderSnapshot> FolderSnapshot::takeOffMain(QList<LocalItem> items, CancelToken stop)
{
    auto work = [items = std::move(items), stop = std::move(stop)] {
        return FolderSnapshot::take(items, &stop);
    };
    co_return co_await runOffMain(std::move(work));
}

} // namespace RcloneKit
