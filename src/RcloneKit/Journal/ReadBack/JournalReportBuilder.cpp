#include "RcloneKit/Journal/ReadBack/JournalReportBuilder.h"

#include <QLatin1StringView>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

constexpr size_t kRuns = 8;
constexpr size_t kSlow = 5;
constexpr size_t kBadEnds = 6;
constexpr size_t kAgain = 8;
constexpr size_t kSettings = 8;
constexpr qint64 kSlowMs = 1000;
// Enough to read a folder of journal files at disk speed without holding a buffer per core.
constexpr int kThreads = 8;

// The two kinds of line the builder is fed, behind one set of questions. A line read from a file
// is asked in place; an entry already holds its fields as text.
template <size_t N> constexpr QByteArrayView word(const char (&text)[N])
{
    return QByteArrayView(text, qsizetype(N - 1));
}

struct ViewLine {
    const JournalLineView& v;
    // Taken apart at the first question about a field, once for all of them.
    JournalLineFields& table;
    mutable bool ready = false;

    const JournalLineFields& fields() const
    {
        if (!ready) {
            table.read(v);
            ready = true;
        }
        return table;
    }

    qint64 ms() const { return v.msecs; }
    qint32 pid() const { return v.pid; }
    JournalLevel level() const { return v.level; }
    template <size_t A> bool inArea(const char (&a)[A]) const { return v.area == word(a); }
    template <size_t A, size_t N> bool is(const char (&a)[A], const char (&n)[N]) const
    {
        return v.area == word(a) && v.name == word(n);
    }
    template <size_t N> bool nameIs(const char (&n)[N]) const { return v.name == word(n); }
    std::optional<QString> field(QByteArrayView key) const { return fields().field(key); }
    bool fieldIs(QByteArrayView key, QByteArrayView value) const { return fields().is(key, value); }
    std::optional<qint64> integer(QByteArrayView key) const { return fields().integer(key); }
    bool context() const { return fields().isContext(); }
    QByteArrayView raw() const { return v.raw; }
    QList<JournalEntry::Field> launchFields() const { return v.entry().fields; }
    QString signature() const { return JournalReport::signature(v, fields()); }
};

struct EntryLine {
    const JournalEntry& e;
    QByteArray utf8;

    static QLatin1StringView latin1(QByteArrayView text)
    {
        return QLatin1StringView(text.data(), text.size());
    }

    qint64 ms() const { return e.time.toMSecsSinceEpoch(); }
    qint32 pid() const { return e.pid; }
    JournalLevel level() const { return e.level; }
    bool inArea(QByteArrayView a) const { return e.area == latin1(a); }
    bool is(QByteArrayView a, QByteArrayView n) const { return e.area == latin1(a) && e.name == latin1(n); }
    bool nameIs(QByteArrayView n) const { return e.name == latin1(n); }
    std::optional<QString> field(QByteArrayView key) const
    {
        for (const JournalEntry::Field& f : e.fields) {
            if (f.key == latin1(key))
                return f.value;
        }
        return std::nullopt;
    }
    bool fieldIs(QByteArrayView key, QByteArrayView value) const
    {
        const std::optional<QString> f = field(key);
        return f && *f == QString::fromUtf8(value);
    }
    std::optional<qint64> integer(QByteArrayView key) const
    {
        const std::optional<QString> f = field(key);
        return f ? JournalDecimal::read(QStringView(*f)) : std::nullopt;
    }
    bool context() const { return e.isContext(); }
    QByteArrayView raw() const { return utf8; }
    QList<JournalEntry::Field> launchFields() const { return e.fields; }
    QString signature() const { return JournalReport::signature(e); }
};

template <typename T> void keepLast(std::deque<T>& list, T item, size_t most)
{
    list.push_back(std::move(item));
    while (list.size() > most)
        list.pop_front();
}

template <typename T> void appendLast(std::deque<T>& list, std::deque<T>&& later, size_t most)
{
    for (T& item : later)
        list.push_back(std::move(item));
    while (list.size() > most)
        list.pop_front();
}

void addCounts(QHash<QString, qint64>& into, const QHash<QString, qint64>& later)
{
    for (auto it = later.begin(); it != later.end(); ++it)
        into[it.key()] += it.value();
}

void absorb(JournalReportBuilder::Segment& into, const JournalReportBuilder::Segment& later)
{
    into.warnings += later.warnings;
    into.errors += later.errors;
    if (!into.quit && later.quit) {
        into.quit = true;
        into.quitMs = later.quitMs;
        into.quitReason = later.quitReason;
    }
    if (later.any) {
        into.any = true;
        into.lastMs = later.lastMs;
    }
}

void sortSlow(std::vector<JournalReportBuilder::Slow>& slow)
{
    std::stable_sort(slow.begin(), slow.end(),
                     [](const auto& a, const auto& b) { return a.ms != b.ms ? a.ms > b.ms : a.seq < b.seq; });
    if (slow.size() > kSlow)
        slow.resize(kSlow);
}

} // namespace

void JournalReportBuilder::FreezeCount::stalling(qint32 pid)
{
    touched[pid] = true;
}

void JournalReportBuilder::FreezeCount::stalled(qint32 pid, bool warning, qint64 ms)
{
    touched[pid] = false;
    if (!warning) {
        ++idle;
        return;
    }
    ++cameBack;
    longest = std::max(longest, ms);
}

void JournalReportBuilder::FreezeCount::quit(qint32 pid)
{
    const auto it = touched.find(pid);
    if (it == touched.end()) {
        quitFirst.insert(pid);
        touched.insert(pid, false);
        return;
    }
    if (*it)
        ++atQuit;
    *it = false;
}

void JournalReportBuilder::FreezeCount::merge(const FreezeCount& later)
{
    for (qint32 pid : later.quitFirst) {
        const auto it = touched.find(pid);
        if (it == touched.end())
            quitFirst.insert(pid);
        else if (*it)
            ++atQuit;
    }
    for (auto it = later.touched.begin(); it != later.touched.end(); ++it)
        touched[it.key()] = it.value();
    cameBack += later.cameBack;
    longest = std::max(longest, later.longest);
    idle += later.idle;
    atQuit += later.atQuit;
}

qint64 JournalReportBuilder::FreezeCount::neverBack() const
{
    return std::count(touched.begin(), touched.end(), true);
}

JournalReportBuilder::JournalReportBuilder(int tail) : m_tail(std::max(0, tail)) {}

void JournalReportBuilder::add(const JournalLineView& line)
{
    take(ViewLine{line, m_table});
}

void JournalReportBuilder::add(const JournalEntry& entry)
{
    take(EntryLine{entry, entry.raw.toUtf8()});
}

template <typename Line> void JournalReportBuilder::take(const Line& line)
{
    const qint64 seq = m_count++;
    const qint64 ms = line.ms();
    keepTail(line.raw());

    if (line.is("app", "launch")) {
        Run run;
        run.index = m_runCount++;
        run.launchMs = ms;
        run.fields = line.launchFields();
        m_runs.push_back(std::move(run));
        if (m_runs.size() > kRuns)
            m_runs.pop_front();
    }
    Segment& slice = segment();
    slice.any = true;
    slice.lastMs = ms;

    const JournalLevel level = line.level();
    const bool dropped = line.is("journal", "dropped");
    if (level >= JournalLevel::warning && !line.context()) {
        ++(level == JournalLevel::error ? slice.errors : slice.warnings);
        if (!dropped) {
            ++m_problems;
            Group& group = m_groups[line.signature()];
            if (group.count++ == 0)
                group.firstMs = ms;
            group.lastMs = ms;
            group.lastSeq = seq;
            group.error = group.error || level == JournalLevel::error;
            group.lastRaw = line.raw().toByteArray();
        }
    }
    if (dropped) {
        m_dropped = true;
        m_droppedLines += line.integer("count").value_or(0);
        return;
    }

    if (line.inArea("app")) {
        if (line.nameIs("quit")) {
            if (!slice.quit) {
                slice.quit = true;
                slice.quitMs = ms;
                slice.quitReason = line.field("reason");
            }
            m_freezes.quit(line.pid());
        }
    } else if (line.inArea("rclone")) {
        if (!line.nameIs("cmd"))
            return;
        ++m_commands;
        if (line.fieldIs("ok", "0")) {
            ++m_failedCommands;
            const QString kind = line.field("verb").value_or(u"?"_s) + u" status="_s +
                                 line.field("status").value_or(u"?"_s) + u" cause="_s +
                                 line.field("cause").value_or(u"none"_s);
            ++m_failedKinds[kind];
        }
        const qint64 took = line.integer("ms").value_or(0);
        if (took >= kSlowMs) {
            m_slow.push_back({took, line.field("verb").value_or(u"?"_s), ms, seq});
            sortSlow(m_slow);
        }
    } else if (line.inArea("transfer")) {
        if (line.nameIs("start")) {
            ++m_starts;
        } else if (line.nameIs("end")) {
            ++m_ends;
            const std::optional<QString> state = line.field("state");
            ++m_endStates[state.value_or(u"?"_s)];
            if (!state || (*state != u"done"_s && *state != u"stopped"_s))
                keepLast(m_badEnds, line.raw().toByteArray(), kBadEnds);
            const qint64 again = line.integer("again").value_or(0);
            const qint64 resends = line.integer("resends").value_or(0);
            if (again > 0 || resends > 0) {
                ++m_sentAgain;
                keepLast(m_again,
                         Again{ms, line.field("kind").value_or(u"?"_s), state.value_or(u"?"_s), again,
                               line.integer("landed_files").value_or(0), resends,
                               line.integer("landed").value_or(0), line.integer("bytes").value_or(0),
                               line.integer("lost").value_or(0), line.fieldIs("capped", "1")},
                         kAgain);
            }
        } else if (line.nameIs("resend")) {
            ++m_resendReasons[line.field("why").value_or(u"?"_s)];
        }
    } else if (line.inArea("upload")) {
        if (line.nameIs("state"))
            ++m_uploadStates[line.field("to").value_or(u"?"_s)];
    } else if (line.inArea("system")) {
        if (line.nameIs("sleep")) {
            ++m_sleeps;
        } else if (line.nameIs("network")) {
            ++m_networkReports;
            if (!line.fieldIs("status", "satisfied"))
                ++m_notConnected;
        } else if (line.nameIs("main_stalling")) {
            if (level >= JournalLevel::warning)
                m_freezes.stalling(line.pid());
        } else if (line.nameIs("main_stalled")) {
            m_freezes.stalled(line.pid(), level >= JournalLevel::warning, line.integer("ms").value_or(0));
        }
    } else if (line.inArea("setting")) {
        keepLast(m_settings,
                 Setting{ms, line.field("key").value_or(u"?"_s), line.field("value").value_or(QString())},
                 kSettings);
    }
}

void JournalReportBuilder::keepTail(QByteArrayView raw)
{
    if (m_tail == 0)
        return;
    if (m_ring.size() < size_t(m_tail)) {
        m_ring.emplace_back(raw.data(), size_t(raw.size()));
        m_ringNext = m_ring.size() % size_t(m_tail);
        return;
    }
    m_ring[m_ringNext].assign(raw.data(), size_t(raw.size()));
    m_ringNext = (m_ringNext + 1) % size_t(m_tail);
}

std::vector<QByteArray> JournalReportBuilder::tailLines() const
{
    std::vector<QByteArray> out;
    out.reserve(m_ring.size());
    const size_t start = m_ring.size() < size_t(m_tail) ? 0 : m_ringNext;
    for (size_t i = 0; i < m_ring.size(); ++i) {
        const std::string& line = m_ring[(start + i) % m_ring.size()];
        out.emplace_back(line.data(), qsizetype(line.size()));
    }
    return out;
}

void JournalReportBuilder::merge(JournalReportBuilder&& later)
{
    const qint64 offset = m_count;

    if (m_tail > 0 && !later.m_ring.empty()) {
        std::vector<QByteArray> lines = tailLines();
        for (QByteArray& line : later.tailLines())
            lines.push_back(std::move(line));
        const size_t keep = std::min(lines.size(), size_t(m_tail));
        m_ring.clear();
        for (size_t i = lines.size() - keep; i < lines.size(); ++i)
            m_ring.emplace_back(lines[i].constData(), size_t(lines[i].size()));
        m_ringNext = m_ring.size() % size_t(m_tail);
    }

    absorb(segment(), later.m_prefix);
    for (Run& run : later.m_runs) {
        run.index += m_runCount;
        m_runs.push_back(std::move(run));
    }
    while (m_runs.size() > kRuns)
        m_runs.pop_front();
    m_runCount += later.m_runCount;

    for (auto it = later.m_groups.begin(); it != later.m_groups.end(); ++it) {
        Group& group = it.value();
        group.lastSeq += offset;
        const auto found = m_groups.find(it.key());
        if (found == m_groups.end()) {
            m_groups.insert(it.key(), std::move(group));
            continue;
        }
        found->count += group.count;
        found->lastMs = group.lastMs;
        found->lastSeq = group.lastSeq;
        found->error = found->error || group.error;
        found->lastRaw = std::move(group.lastRaw);
    }
    m_problems += later.m_problems;
    m_dropped = m_dropped || later.m_dropped;
    m_droppedLines += later.m_droppedLines;

    m_commands += later.m_commands;
    m_failedCommands += later.m_failedCommands;
    addCounts(m_failedKinds, later.m_failedKinds);
    for (Slow& slow : later.m_slow) {
        slow.seq += offset;
        m_slow.push_back(std::move(slow));
    }
    sortSlow(m_slow);

    m_starts += later.m_starts;
    m_ends += later.m_ends;
    addCounts(m_endStates, later.m_endStates);
    appendLast(m_badEnds, std::move(later.m_badEnds), kBadEnds);
    m_sentAgain += later.m_sentAgain;
    appendLast(m_again, std::move(later.m_again), kAgain);
    addCounts(m_resendReasons, later.m_resendReasons);

    addCounts(m_uploadStates, later.m_uploadStates);

    m_sleeps += later.m_sleeps;
    m_networkReports += later.m_networkReports;
    m_notConnected += later.m_notConnected;
    m_freezes.merge(later.m_freezes);

    appendLast(m_settings, std::move(later.m_settings), kSettings);

    m_count += later.m_count;
}

JournalReport::Freezes JournalReportBuilder::freezes() const
{
    JournalReport::Freezes out;
    out.cameBack = m_freezes.cameBack;
    out.longest = m_freezes.longest;
    out.idle = m_freezes.idle;
    out.atQuit = m_freezes.atQuit;
    out.neverBack = m_freezes.neverBack();
    return out;
}

JournalReportBuilder JournalReportBuilder::read(const QString& folder, const JournalReader::Limits& limits,
                                                int tail)
{
    const JournalReader::Files files(folder, limits);
    const int count = files.count();
    JournalReportBuilder out(tail);
    if (count == 0)
        return out;
    // The files are independent: each is read into a builder of its own, and the builders are
    // merged in file order as soon as the files before them are done, so only the builders of the
    // files in work are held.
    std::vector<std::optional<JournalReportBuilder>> parts(static_cast<size_t>(count));
    std::mutex mutex;
    int merged = 0;
    std::atomic<int> next = 0;
    auto work = [&] {
        for (int i = next++; i < count; i = next++) {
            JournalReportBuilder part(tail);
            files.scan(i, [&part](const JournalLineView& line) { part.add(line); });
            const std::lock_guard lock(mutex);
            parts[size_t(i)] = std::move(part);
            while (merged < count && parts[size_t(merged)]) {
                out.merge(std::move(*parts[size_t(merged)]));
                parts[size_t(merged)].reset();
                ++merged;
            }
        }
    };
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, std::min(count, kThreads));
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return out;
}

} // namespace RcloneKit
