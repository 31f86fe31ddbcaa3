#include "RcloneKit/Util/DiskThreads.h"
#include "RcloneKit/Util/DiskFacts.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <deque>
#include <optional>

namespace RcloneKit::DiskThreads {

namespace {

struct Waiting {
    quint64 serial = 0;
    std::function<void()> run;
    std::function<void()> refuse;
};

struct Mount {
    std::optional<quint64> running;
    bool stuck = false;
    std::deque<Waiting> waiting;
};

// The turns of the mounts. Like the pool, the table is never destroyed: the pool's threads are never
// joined, and a call on a slow disk that returns while the program ends must find the table it
// leaves whole, not freed by the static destructors that run at exit.
struct Turns {
    std::mutex lock;
    QHash<QString, Mount> mounts;
    quint64 serial = 0;
};

Turns& turns()
{
    static Turns* table = new Turns();
    return *table;
}

void start(const QString& mount, quint64 serial, std::function<void()> run);

// The running call of `mount` has returned: the next one waiting gets its turn.
void leave(const QString& mount, quint64 serial)
{
    std::optional<Waiting> next;
    {
        std::lock_guard guard(turns().lock);
        const auto found = turns().mounts.find(mount);
        if (found == turns().mounts.end() || found->running != serial)
            return;
        found->running.reset();
        found->stuck = false;
        if (found->waiting.empty()) {
            turns().mounts.erase(found);
            return;
        }
        next = std::move(found->waiting.front());
        found->waiting.pop_front();
        found->running = next->serial;
    }
    start(mount, next->serial, std::move(next->run));
}

void start(const QString& mount, quint64 serial, std::function<void()> run)
{
    pool().start([mount, serial, run = std::move(run)] {
        run();
        leave(mount, serial);
    });
}

} // namespace

QThreadPool& pool()
{
    // One thread per mount at most is under way, so a few dead mounts cannot fill it; the cap only
    // keeps a machine with hundreds of mounts from starting hundreds of threads.
    static QThreadPool* threads = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(64);
        p->setExpiryTimeout(30'000);
        return p;
    }();
    return *threads;
}

QStringList mountPoints()
{
    QStringList out;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return out;
    // A line: id, parent id, major:minor, root, mount point, options, …
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 5)
            out.append(DiskFacts::unescapeOctal(fields.at(4)));
    }
    return out;
}

QString mountOf(const QString& path)
{
    const QString clean =
        QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QString best = QStringLiteral("/");
    for (const QString& point : mountPoints()) {
        if (point.size() <= best.size() || !point.startsWith(QLatin1Char('/')))
            continue;
        if (clean == point || (clean.startsWith(point) && clean.at(point.size()) == QLatin1Char('/')))
            best = point;
    }
    return best;
}

bool stuck(const QString& path)
{
    const QString mount = mountOf(path);
    std::lock_guard guard(turns().lock);
    const auto found = turns().mounts.constFind(mount);
    return found != turns().mounts.cend() && found->stuck;
}

bool idle(const QString& path)
{
    const QString mount = mountOf(path);
    std::lock_guard guard(turns().lock);
    const auto found = turns().mounts.constFind(mount);
    return found == turns().mounts.cend() || (!found->running && found->waiting.empty());
}

namespace detail {

quint64 enter(const QString& mount, std::function<void()> run, std::function<void()> refuse)
{
    quint64 serial = 0;
    bool now = false;
    {
        std::lock_guard guard(turns().lock);
        serial = ++turns().serial;
        Mount& state = turns().mounts[mount];
        if (!state.stuck && state.running) {
            state.waiting.push_back(Waiting{serial, std::move(run), std::move(refuse)});
            return serial;
        }
        if (!state.stuck) {
            state.running = serial;
            now = true;
        }
    }
    if (now)
        start(mount, serial, std::move(run));
    else
        refuse();
    return serial;
}

void late(const QString& mount, quint64 serial)
{
    std::deque<Waiting> refused;
    {
        std::lock_guard guard(turns().lock);
        const auto found = turns().mounts.find(mount);
        if (found == turns().mounts.end())
            return;
        if (found->running == serial) {
            found->stuck = true;
            refused.swap(found->waiting);
        } else {
            std::erase_if(found->waiting, [serial](const Waiting& call) { return call.serial == serial; });
        }
    }
    for (const Waiting& call : refused)
        call.refuse();
}

} // namespace detail

} // namespace RcloneKit::DiskThreads
