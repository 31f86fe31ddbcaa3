#include "RcloneKit/Compare/LocalScan.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace RcloneKit {

namespace {

QString decoded(const char* bytes, std::size_t length)
{
    return QString::fromUtf8(bytes, static_cast<qsizetype>(length));
}

double seconds(const struct stat& st)
{
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// The order of two texts by their code points, which is the byte order of their UTF-8: a unit of a
// surrogate pair goes after every other unit from U+E000 up.
int codePointOrder(const QString& a, const QString& b)
{
    const char16_t* left = QStringView(a).utf16();
    const char16_t* right = QStringView(b).utf16();
    const auto [at, other] = std::mismatch(left, left + a.size(), right, right + b.size());
    const bool leftEnded = at == left + a.size();
    const bool rightEnded = other == right + b.size();
    if (leftEnded || rightEnded)
        return leftEnded == rightEnded ? 0 : leftEnded ? -1 : 1;
    const auto rank = [](char16_t unit) {
        return unit < 0xD800 ? int(unit) : unit >= 0xE000 ? int(unit) - 0x800 : int(unit) + 0x2000;
    };
    return rank(*at) < rank(*other) ? -1 : 1;
}

// A path in the order of a list: the byte order of the UTF-8 of its text, which for a name that is
// not UTF-8 is not its bytes. Names that are not UTF-8 may read the same: their own bytes (`raw`,
// kept only for them) then keep the order the same from one scan to the next.
struct Named {
    QByteArray raw;
    LocalFile file;

    bool operator<(const Named& other) const
    {
        const int byText = codePointOrder(file.name, other.file.name);
        return byText != 0 ? byText < 0 : raw < other.raw;
    }
};

QStringList byteOrdered(std::vector<QByteArray> paths)
{
    std::vector<Named> keyed;
    keyed.reserve(paths.size());
    for (QByteArray& path : paths) {
        QString text = QString::fromUtf8(path);
        keyed.push_back(Named{std::move(path), LocalFile{std::move(text)}});
    }
    std::sort(keyed.begin(), keyed.end());
    QStringList out;
    out.reserve(qsizetype(keyed.size()));
    for (Named& item : keyed)
        out.append(std::move(item.file.name));
    return out;
}

// What one thread of a walk found.
struct Found {
    std::vector<Named> files;
    std::vector<QByteArray> ignored;
    std::vector<QByteArray> links;
    QStringList unreadable;
    int emptyFolders = 0;
};

// A folder still to read: its whole path, its path inside the walked folder, and the device and
// inode of it and of every folder above it up to the walked one, so that a bind mount of a folder
// inside itself is seen rather than walked for ever.
struct Pending {
    QByteArray path;
    QByteArray relative;
    std::shared_ptr<const std::vector<std::pair<dev_t, ino_t>>> above;
};

// The threads beside the caller's that read folders once enough of them wait; a small folder is
// walked on the caller's thread alone. On a warm cache the walk is nearly all readdir and lstat, which
// spread over folders.
constexpr unsigned kHelpers = 5;
constexpr std::size_t kSpreadFrom = 8;

// A walk of a folder's tree that reads every folder once, never following a link, with one thread or
// several: what each thread found is kept apart and put in order once all are done.
class Walk {
public:
    Walk(QByteArray prefix, QByteArray leftOut) : m_prefix(std::move(prefix)), m_leftOut(std::move(leftOut))
    {}
    ~Walk()
    {
        for (std::thread& helper : m_helpers)
            if (helper.joinable())
                helper.join();
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    void run(const QByteArray& root, const struct stat& rootStat)
    {
        found.resize(1 + kHelpers);
        {
            auto above = std::make_shared<std::vector<std::pair<dev_t, ino_t>>>();
            above->emplace_back(rootStat.st_dev, rootStat.st_ino);
            m_waiting.push_back(Pending{root, QByteArray(), std::move(above)});
        }
        work(found[0]);
        for (std::thread& helper : m_helpers)
            helper.join();
        m_helpers.clear();
    }

    std::vector<Found> found;

private:
    void work(Found& out)
    {
        for (;;) {
            Pending next;
            {
                std::unique_lock guard(m_lock);
                m_wake.wait(guard, [this] { return !m_waiting.empty() || m_busy == 0; });
                if (m_waiting.empty())
                    break;
                next = std::move(m_waiting.back());
                m_waiting.pop_back();
                ++m_busy;
            }
            std::vector<Pending> children;
            read(next, out, children);
            bool spread = false;
            {
                std::lock_guard guard(m_lock);
                --m_busy;
                for (Pending& child : children)
                    m_waiting.push_back(std::move(child));
                if (!m_spreading && m_waiting.size() >= kSpreadFrom) {
                    m_spreading = true;
                    spread = true;
                }
            }
            // Only the caller's thread runs before the helpers start, so it alone ever starts them.
            if (spread) {
                try {
                    for (unsigned t = 1; t <= kHelpers; ++t)
                        m_helpers.emplace_back([this, t] { work(found[t]); });
                } catch (const std::system_error&) {
                    // No thread to be had: the threads there are read on.
                }
            }
            m_wake.notify_all();
        }
        m_wake.notify_all();
        // Each thread puts its own files in order; the caller merges the ordered runs.
        std::sort(out.files.begin(), out.files.end());
    }

    // Reads one folder: its files, system files and links, and the folders in it to read next.
    void read(const Pending& folder, Found& out, std::vector<Pending>& children)
    {
        const bool top = folder.relative.isEmpty();
        const int fd = ::open(folder.path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
        if (!dir) {
            if (fd >= 0)
                ::close(fd);
            if (top) {
                // The walked folder itself by its own name.
                const qsizetype slash = folder.path.lastIndexOf('/');
                const QByteArray own = folder.path.size() > 1 ? folder.path.mid(slash + 1) : folder.path;
                out.unreadable.append(decoded(own.constData(), std::size_t(own.size())));
            } else {
                out.unreadable.append(QString::fromUtf8(folder.relative));
                ++out.emptyFolders;
            }
            return;
        }
        bool holds = false;
        // One buffer for the paths of the folder's items: an item that is kept takes a copy.
        QByteArray relative = folder.relative;
        if (!top)
            relative.append('/');
        const qsizetype base = relative.size();
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            holds = true;
            const std::size_t length = std::strlen(name);
            if (top && !m_leftOut.isEmpty() && m_leftOut == QByteArrayView(name, qsizetype(length)))
                continue;
            relative.truncate(base);
            relative.append(name, qsizetype(length));
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Its properties could not be read.
                out.links.push_back(relative);
                continue;
            }
            if (S_ISDIR(st.st_mode)) {
                const auto& above = *folder.above;
                const bool loop = std::any_of(above.begin(), above.end(), [&](const auto& pin) {
                    return pin.first == st.st_dev && pin.second == st.st_ino;
                });
                if (loop) {
                    out.links.push_back(relative);
                    continue;
                }
                auto chain = std::make_shared<std::vector<std::pair<dev_t, ino_t>>>(above);
                chain->emplace_back(st.st_dev, st.st_ino);
                children.push_back(Pending{m_prefix + relative, relative, std::move(chain)});
            } else if (S_ISREG(st.st_mode)) {
                if (TransferCommand::isRefusedFileName(name, length)) {
                    out.ignored.push_back(relative);
                } else {
                    QString text = QString::fromUtf8(relative);
                    out.files.push_back(Named{relative.isValidUtf8() ? QByteArray() : relative,
                                              LocalFile{std::move(text), qint64(st.st_size), seconds(st)}});
                }
            } else {
                // Links, sockets, devices and pipes.
                out.links.push_back(relative);
            }
        }
        ::closedir(dir);
        if (!holds && !top)
            ++out.emptyFolders;
    }

    const QByteArray m_prefix;
    const QByteArray m_leftOut;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Pending> m_waiting;
    int m_busy = 0;
    bool m_spreading = false;
    std::vector<std::thread> m_helpers;
};

} // namespace

std::optional<FolderPin> FolderPin::of(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::stat(path.toUtf8().constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderPin{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

qint64 LocalScan::bytes() const
{
    qint64 sum = 0;
    for (const LocalFile& file : files)
        sum += file.size;
    return sum;
}

bool LocalScan::hasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

bool LocalScan::sameFiles(const LocalScan& other) const
{
    return root == other.root && files == other.files && links == other.links &&
           emptyFolders == other.emptyFolders;
}

LocalScan LocalScan::of(const QString& folder, const QString& leftOut)
{
    LocalScan scan;
    const QByteArray given = folder.toUtf8();
    char* resolved = ::realpath(given.constData(), nullptr);
    if (!resolved)
        return scan;
    QByteArray root(resolved);
    std::free(resolved);
    struct stat rootStat {};
    if (::stat(root.constData(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode))
        return scan;

    Walk walk(root.endsWith('/') ? root : root + '/', leftOut.toUtf8());
    walk.run(root, rootStat);
    scan.root = FolderPin{static_cast<quint64>(rootStat.st_dev), static_cast<quint64>(rootStat.st_ino)};

    std::vector<std::pair<Named*, Named*>> runs;
    std::size_t count = 0;
    std::vector<QByteArray> ignored;
    std::vector<QByteArray> links;
    for (Found& found : walk.found) {
        if (!found.files.empty())
            runs.emplace_back(found.files.data(), found.files.data() + found.files.size());
        count += found.files.size();
        std::move(found.ignored.begin(), found.ignored.end(), std::back_inserter(ignored));
        std::move(found.links.begin(), found.links.end(), std::back_inserter(links));
        scan.unreadable += found.unreadable;
        scan.emptyFolders += found.emptyFolders;
    }
    // The threads' ordered runs, merged. A thread reads whole folders, so a run gives many files in
    // a row: its head is taken for as long as it goes before every other run's.
    scan.files.reserve(qsizetype(count));
    while (!runs.empty()) {
        auto least = runs.begin();
        for (auto run = std::next(runs.begin()); run != runs.end(); ++run)
            if (*run->first < *least->first)
                least = run;
        const Named* next = nullptr;
        for (auto run = runs.begin(); run != runs.end(); ++run)
            if (run != least && (!next || *run->first < *next))
                next = run->first;
        do {
            scan.files.append(std::move(least->first->file));
            ++least->first;
        } while (least->first != least->second && (!next || *least->first < *next));
        if (least->first == least->second)
            runs.erase(least);
    }
    scan.ignored = byteOrdered(std::move(ignored));
    scan.links = byteOrdered(std::move(links));
    std::sort(scan.unreadable.begin(), scan.unreadable.end(), [](const QString& a, const QString& b) {
        return a.normalized(QString::NormalizationForm_C).toUcs4() <
               b.normalized(QString::NormalizationForm_C).toUcs4();
    });
    return scan;
}

QCoro::Task<LocalScan> LocalScan::ofOffMain(QString folder, QString leftOut)
{
    auto work = [folder = std::move(folder), leftOut = std::move(leftOut)] {
        return LocalScan::of(folder, leftOut);
    };
    co_return co_await runOffMain(std::move(work));
}

} // namespace RcloneKit
