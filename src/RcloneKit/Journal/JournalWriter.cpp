#include "RcloneKit/Journal/JournalWriter.h"

#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <future>
#include <latch>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

QString defaultRuntimeDir()
{
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return dir.startsWith(u'/') ? dir : QString();
}

} // namespace

struct JournalWriter::Queue {
    struct Record {
        JournalEvent event;
        JournalRedactor redactor;
        bool detailed = false;
        std::shared_ptr<const ForwardHook> forward;
    };
    struct SendOnly {
        JournalEvent event;
        JournalRedactor redactor;
        std::shared_ptr<const ForwardHook> forward;
    };
    using Task = std::function<void()>;
    using Item = std::variant<Record, SendOnly, Task>;

    struct Window {
        qint64 start = 0;
        int count = 0;
        int dropped = 0;
    };

    struct Render {
        JournalEvent event;
        JournalRedactor redactor;
        bool context = false;
    };

    explicit Queue(JournalWriter& owner) : writer(owner), thread([this] { run(); })
    {
        helpers.setMaxThreadCount(3);
        helpers.setExpiryTimeout(5000);
    }

    ~Queue()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
        if (fd >= 0)
            ::close(fd);
    }

    // Urgent items (problems, flushes) also end the writer's nap; others wait for it to end.
    void push(Item item, bool urgent)
    {
        bool notify = false;
        {
            std::lock_guard lock(mutex);
            items.push_back(std::move(item));
            notify = waiting || (urgent && napping);
            waiting = false;
            napping = false;
        }
        if (notify)
            wake.notify_one();
    }

    void runSync(const Task& task)
    {
        if (std::this_thread::get_id() == thread.get_id()) {
            task();
            return;
        }
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        push(Task([&] {
                 task();
                 done.set_value();
             }),
             true);
        finished.wait();
    }

    void run()
    {
        std::vector<Item> batch;
        for (;;) {
            const bool worked = !batch.empty();
            batch.clear();
            {
                std::unique_lock lock(mutex);
                // After work, a short nap in which callers need not wake the writer: a steady stream
                // of events then costs them no system call. Only an idle writer sleeps until woken.
                if (worked && items.empty() && !stopping) {
                    napping = true;
                    wake.wait_for(lock, std::chrono::milliseconds(2),
                                  [this] { return !napping || stopping; });
                    napping = false;
                }
                while (items.empty() && !stopping) {
                    waiting = true;
                    wake.wait(lock);
                }
                if (items.empty() && stopping)
                    break;
                batch.swap(items);
            }
            for (Item& item : batch)
                process(item);
            renderOut();
            writeOut();
        }
        renderOut();
        writeOut();
    }

    void process(Item& item)
    {
        if (auto* record = std::get_if<Record>(&item))
            processRecord(*record);
        else if (auto* send = std::get_if<SendOnly>(&item))
            (*send->forward)(JournalForwarded{std::move(send->event), std::move(send->redactor), true});
        else if (auto* task = std::get_if<Task>(&item)) {
            renderOut();
            writeOut();
            (*task)();
        }
    }

    void processRecord(Record& r)
    {
        const JournalEvent& e = r.event;
        if (e.level <= JournalLevel::info && over(e.full(), e.time.toMSecsSinceEpoch()))
            return;
        if (r.forward)
            (*r.forward)(JournalForwarded{e, r.redactor, false});
        if (e.level != JournalLevel::debug || r.detailed) {
            if (e.level >= JournalLevel::warning && !ring.empty()) {
                for (auto& [held, redactor] : ring)
                    renders.push_back({std::move(held), std::move(redactor), true});
                ring.clear();
            }
            renders.push_back({std::move(r.event), std::move(r.redactor), false});
            return;
        }
        ring.emplace_back(std::move(r.event), std::move(r.redactor));
        while (ring.size() > size_t(std::max(0, writer.m_limits.ring)))
            ring.pop_front();
    }

    bool over(const QString& key, qint64 at)
    {
        auto it = counts.find(key);
        if (it == counts.end())
            it = counts.insert(key, Window{at, 0, 0});
        if (double(at - it->start) >= writer.m_limits.window * 1000.0) {
            summarize(key, at);
            *it = Window{at, 0, 0};
        }
        ++it->count;
        if (it->count > writer.m_limits.burst) {
            ++it->dropped;
            return true;
        }
        return false;
    }

    void summarize(const QString& key, qint64 at)
    {
        auto it = counts.find(key);
        if (it == counts.end() || it->dropped < 1)
            return;
        const int dropped = it->dropped;
        it->dropped = 0;
        JournalEvent summary{
            QDateTime::fromMSecsSinceEpoch(at, Qt::UTC),
            JournalLevel::warning,
            JournalArea::journal,
            u"dropped"_s,
            {{u"entry"_s, JournalValue::word(key)},
             {u"count"_s, JournalValue::integer(dropped)},
             {u"seconds"_s, JournalValue::integer(qint64(std::trunc(writer.m_limits.window)))}}};
        const JournalRedactor plain({}, {}, writer.m_home, writer.m_runtimeDir);
        renders.push_back({summary, plain, false});
        std::shared_ptr<const ForwardHook> forward;
        {
            std::lock_guard lock(writer.m_sharedMutex);
            forward = writer.m_hooks.forward;
        }
        if (forward)
            (*forward)(JournalForwarded{std::move(summary), plain, false});
    }

    // Rendering and scrubbing is the costly part of a line: a large batch is rendered on helper
    // threads, and the lines still go to the file in hand-over order.
    void renderOut()
    {
        if (renders.empty())
            return;
        const size_t count = renders.size();
        std::vector<QByteArray> lines(count);
        auto work = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                lines[i] = writer.line(renders[i].event, renders[i].redactor, renders[i].context).toUtf8();
                lines[i].append('\n');
            }
        };
        const size_t parts = count >= 64 ? size_t(helpers.maxThreadCount()) + 1 : 1;
        if (parts > 1) {
            const size_t step = (count + parts - 1) / parts;
            std::latch done(std::ptrdiff_t(parts - 1));
            for (size_t k = 1; k < parts; ++k) {
                helpers.start([&, k] {
                    work(std::min(count, k * step), std::min(count, (k + 1) * step));
                    done.count_down();
                });
            }
            work(0, std::min(count, step));
            done.wait();
        } else {
            work(0, count);
        }
        renders.clear();
        for (QByteArray& line : lines)
            append(std::move(line));
    }

    // Lines are gathered per batch and written with one call; the file limit is judged per line.
    void append(QByteArray bytes)
    {
        const qint64 length = bytes.size();
        if (fd < 0 && !open()) {
            ++failures;
            return;
        }
        if (size + pendingBytes() > 0 && size + pendingBytes() + length > writer.m_limits.fileBytes) {
            writeOut();
            rotate();
            if (fd < 0) {
                ++failures;
                return;
            }
        }
        pending.append(bytes);
        ++pendingLines;
    }

    qint64 pendingBytes() const { return pending.size(); }

    void writeOut()
    {
        if (pending.isEmpty())
            return;
        if (fd < 0) {
            failures += pendingLines;
        } else {
            const char* data = pending.constData();
            qint64 left = pending.size();
            bool ok = true;
            while (left > 0) {
                const ssize_t n = ::write(fd, data, size_t(left));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ok = false;
                    break;
                }
                data += n;
                left -= n;
                size += n;
            }
            if (!ok) {
                failures += pendingLines;
                ::close(fd);
                fd = -1;
            }
        }
        pending.clear();
        pendingLines = 0;
    }

    bool open()
    {
        if (!writer.makeFolder())
            return false;
        const QByteArray path = QFile::encodeName(writer.slotPath(0));
        const int opened = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (opened < 0)
            return false;
        struct stat st {};
        if (::fstat(opened, &st) != 0) {
            ::close(opened);
            return false;
        }
        fd = opened;
        size = st.st_size;
        return true;
    }

    void rotate()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        const int files = std::max(1, writer.m_limits.files);
        ::unlink(QFile::encodeName(writer.slotPath(files - 1)).constData());
        for (int n = files - 2; n >= 0; --n)
            ::rename(QFile::encodeName(writer.slotPath(n)).constData(),
                     QFile::encodeName(writer.slotPath(n + 1)).constData());
        size = 0;
        open();
    }

    void flush()
    {
        QStringList keys = counts.keys();
        std::sort(keys.begin(), keys.end());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const QString& key : keys)
            summarize(key, now);
        renderOut();
        writeOut();
        if (fd >= 0)
            ::fsync(fd);
    }

    void clear()
    {
        renderOut();
        writeOut();
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        size = 0;
        ring.clear();
        counts.clear();
        for (int n = 0; n < std::max(1, writer.m_limits.files); ++n)
            ::unlink(QFile::encodeName(writer.slotPath(n)).constData());
    }

    JournalWriter& writer;

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Item> items;
    bool waiting = false;
    bool napping = false;
    bool stopping = false;

    // Owned by the thread below.
    int fd = -1;
    qint64 size = 0;
    QByteArray pending;
    qint64 pendingLines = 0;
    std::deque<std::pair<JournalEvent, JournalRedactor>> ring;
    std::vector<Render> renders;
    QThreadPool helpers;
    QHash<QString, Window> counts;
    qint64 failures = 0;

    std::thread thread;
};

JournalWriter::JournalWriter(QString folder, Limits limits, bool detailed, std::optional<QString> home,
                             std::optional<QString> runtimeDir)
    : m_folder(std::move(folder)), m_limits(limits), m_pid(::getpid()),
      m_home(home.value_or(QDir::homePath())), m_runtimeDir(runtimeDir.value_or(defaultRuntimeDir())),
      m_redactor({}, {}, m_home, m_runtimeDir), m_detailed(detailed)
{
    ::tzset();
    m_queue = std::make_unique<Queue>(*this);
}

JournalWriter::~JournalWriter()
{
    m_queue.reset();
}

void JournalWriter::record(JournalEvent event)
{
    const std::optional<TaskMark> mark = TaskMarks::of(event.area, event.name, event.fields);
    const bool problem = event.level >= JournalLevel::warning;
    const JournalLevel level = event.level;
    const JournalArea area = event.area;
    Queue::Record item;
    std::shared_ptr<const ProblemHook> onProblem;
    std::shared_ptr<const TaskHook> onTask;
    {
        std::lock_guard lock(m_sharedMutex);
        item.redactor = m_redactor;
        item.detailed = m_detailed;
        item.forward = m_hooks.forward;
        if (problem)
            onProblem = m_hooks.onProblem;
        if (mark)
            onTask = m_hooks.onTask;
    }
    item.event = std::move(event);
    m_queue->push(std::move(item), problem);
    if (onProblem)
        (*onProblem)(level, area);
    if (onTask)
        (*onTask)(*mark);
}

void JournalWriter::sendOnly(JournalEvent event)
{
    Queue::SendOnly item;
    {
        std::lock_guard lock(m_sharedMutex);
        if (!m_hooks.forward)
            return;
        item.forward = m_hooks.forward;
        item.redactor = m_redactor;
    }
    item.event = std::move(event);
    m_queue->push(std::move(item), false);
}

void JournalWriter::rebuildRedactor(QHash<QString, QString> remotes, QHash<QString, QString> servers)
{
    JournalRedactor fresh(std::move(remotes), std::move(servers), m_home, m_runtimeDir);
    std::lock_guard lock(m_sharedMutex);
    m_redactor = std::move(fresh);
}

void JournalWriter::setRemotes(QHash<QString, QString> remotes)
{
    std::lock_guard tables(m_tablesMutex);
    rebuildRedactor(std::move(remotes), redactor().serverTable());
}

void JournalWriter::setServers(QHash<QString, QString> servers)
{
    std::lock_guard tables(m_tablesMutex);
    rebuildRedactor(redactor().remotes(), std::move(servers));
}

QHash<QString, QString> JournalWriter::remotes() const
{
    return redactor().remotes();
}

JournalRedactor JournalWriter::redactor() const
{
    std::lock_guard lock(m_sharedMutex);
    return m_redactor;
}

bool JournalWriter::detailed() const
{
    std::lock_guard lock(m_sharedMutex);
    return m_detailed;
}

void JournalWriter::setDetailed(bool on)
{
    std::lock_guard lock(m_sharedMutex);
    m_detailed = on;
}

void JournalWriter::setOnProblem(ProblemHook hook)
{
    auto shared = hook ? std::make_shared<const ProblemHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(m_sharedMutex);
    m_hooks.onProblem = std::move(shared);
}

void JournalWriter::setOnTask(TaskHook hook)
{
    auto shared = hook ? std::make_shared<const TaskHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(m_sharedMutex);
    m_hooks.onTask = std::move(shared);
}

void JournalWriter::setForward(ForwardHook hook)
{
    auto shared = hook ? std::make_shared<const ForwardHook>(std::move(hook)) : nullptr;
    std::lock_guard lock(m_sharedMutex);
    m_hooks.forward = std::move(shared);
}

bool JournalWriter::hasForward() const
{
    std::lock_guard lock(m_sharedMutex);
    return bool(m_hooks.forward);
}

void JournalWriter::flush()
{
    m_queue->runSync([this] { m_queue->flush(); });
}

QStringList JournalWriter::files() const
{
    QStringList found;
    for (int n = 0; n < std::max(1, m_limits.files); ++n) {
        const QString path = slotPath(n);
        if (QFileInfo::exists(path))
            found << path;
    }
    return found;
}

void JournalWriter::clear()
{
    m_queue->runSync([this] { m_queue->clear(); });
}

qint64 JournalWriter::writeFailures()
{
    qint64 failures = 0;
    m_queue->runSync([&] { failures = m_queue->failures; });
    return failures;
}

bool JournalWriter::makeFolder() const
{
    return PrivateFolder::makePrivate(m_folder);
}

QString JournalWriter::slotPath(int slot) const
{
    const QString name = slot == 0 ? u"ferrow.log"_s : u"ferrow."_s + QString::number(slot) + u".log"_s;
    return m_folder + u'/' + name;
}

void JournalWriter::beginRunFlag()
{
    std::lock_guard lock(m_sharedMutex);
    m_runEnded = false;
}

bool JournalWriter::endRunFlag()
{
    std::lock_guard lock(m_sharedMutex);
    const bool wasEnded = m_runEnded;
    m_runEnded = true;
    return !wasEnded;
}

QString JournalWriter::key(const QString& key)
{
    if (key.isEmpty())
        return u"_"_s;
    QString out;
    int taken = 0;
    for (char32_t c : key.toUcs4()) {
        if (taken++ == 24)
            break;
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'_' || c == u'.';
        out += keep ? QChar(char16_t(c)) : QChar(u'_');
    }
    return out;
}

QString JournalWriter::quote(const QString& value)
{
    const bool bare = !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
        return c == u' ' || c == u'"' || c == u'=' || c == u'\\' || c == u'\n';
    });
    if (bare)
        return value;
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (QChar c : value) {
        if (c == u'\\')
            out += u"\\\\"_s;
        else if (c == u'"')
            out += u"\\\""_s;
        else if (c == u'\n')
            out += u"\\n"_s;
        else
            out += c;
    }
    out += u'"';
    return out;
}

QString JournalWriter::stamp(const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    const qint64 secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const int millis = int(ms - secs * 1000);
    const time_t t = time_t(secs);
    struct tm local {};
    localtime_r(&t, &local);
    const long offset = local.tm_gmtoff;
    const long absOffset = offset < 0 ? -offset : offset;
    char buffer[48];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                local.tm_min, local.tm_sec, millis, offset < 0 ? '-' : '+', absOffset / 3600,
                                (absOffset % 3600) / 60);
    return QString::fromLatin1(buffer, n);
}

QString JournalWriter::line(const JournalEvent& event, const JournalRedactor& redactor, bool context) const
{
    QString text = stamp(event.time);
    text += u" ["_s + QString::number(m_pid) + u"] "_s;
    text += JournalLevels::word(event.level);
    text += u' ' + JournalAreas::word(event.area) + u'.' + event.name;
    bool hasServerKey = false;
    for (const JournalField& field : event.fields) {
        text += u' ' + key(field.key) + u'=' + quote(redactor.render(field.value));
        hasServerKey = hasServerKey || field.key == u"server";
    }
    if (!hasServerKey) {
        const QStringList servers = redactor.servers(event.fields);
        if (!servers.isEmpty())
            text += u" server="_s + quote(servers.join(u','));
    }
    if (context)
        text += u" ctx=1"_s;
    return text;
}

} // namespace RcloneKit
