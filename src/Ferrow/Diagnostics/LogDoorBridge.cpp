/*
 * Runs each forwarded event through the state under one lock, then saves a changed day and hands
 * the outputs to the sink in order. An event is first put on its day and resolved to a step;
 * progress and file events end in their own handlers, which feed the job's open minute, while the
 * others go on to be mapped and charged to a pot. There is no timer: a minute is closed by a later
 * event of the same job, so a silent job keeps its minute open. The day's counts are stored, but
 * jobs and announced remotes live in memory.
 */
#include "Ferrow/Diagnostics/LogDoorBridge.h"

#include "Ferrow/Diagnostics/LogDoorMap.h"

#include <algorithm>
#include <cmath>

using namespace RcloneKit;

namespace Ferrow {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Rounds down where the built-in division rounds toward zero. With days of 86,400,000 ms, -1 gives
// day -1 and not day 0, so a time just before 1970 doesn't share a day with one just after. The
// divisor must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// "ferrow.<area>.<name>" as the step it names; none for a name outside ASCII or outside the set.
std::optional<FerrowStep> stepOf(const JournalEvent& event)
{
    // A name that doesn't fit gives no step instead of being cut, since a cut name could equal
    // another step's.
    char bytes[80];
    std::size_t at = 0;
    const auto put = [&](std::string_view text) {
        if (at + text.size() > sizeof bytes)
            return false;
        std::copy(text.begin(), text.end(), bytes + at);
        at += text.size();
        return true;
    };
    const QLatin1StringView area = wordChars(event.area);
    if (!put("ferrow.") || !put(std::string_view(area.data(), static_cast<std::size_t>(area.size()))) ||
        !put("."))
        return std::nullopt;
    // Checked for the whole name at once, because the loop below writes without a check of its
    // own.
    if (at + static_cast<std::size_t>(event.name.size()) > sizeof bytes)
        return std::nullopt;
    for (const QChar c : event.name) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        bytes[at++] = static_cast<char>(c.unicode());
    }
    return FerrowSteps::fromRaw(std::string_view(bytes, at));
}

// Both key and kind must match: an "id" field holding something other than an id is passed over
// and the search goes on.
std::optional<QUuid> jobOf(const JournalEvent& event)
{
    for (const JournalField& field : event.fields)
        if (field.key == u"id" && field.value.kind() == JournalValue::Kind::id)
            return field.value.uuid();
    return std::nullopt;
}

// The pointer leads into the event's own fields, so it must not be kept longer than the event.
const JournalValue* firstOf(const JournalEvent& event, QStringView key,
                            std::initializer_list<JournalValue::Kind> kinds)
{
    for (const JournalField& field : event.fields)
        if (field.key == key && std::find(kinds.begin(), kinds.end(), field.value.kind()) != kinds.end())
            return &field.value;
    return nullptr;
}

// Takes whole numbers and byte counts. A field of the `number` kind gives none, which is why a
// file's speed is read separately.
std::optional<std::int64_t> integerOf(const JournalEvent& event, QStringView key)
{
    if (const JournalValue* v = firstOf(event, key, {JournalValue::Kind::integer, JournalValue::Kind::bytes}))
        return v->toInt();
    return std::nullopt;
}

// Converting a double outside the 64-bit range is undefined, so the bounds sit a little inside it
// and anything beyond gives none, as do infinity and NaN. Halves go away from zero: 2.5 becomes 3.
std::optional<std::int64_t> roundedInteger(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::round(value);
    if (r < -9.2233720368547e18 || r > 9.2233720368547e18)
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

DoorField::Ref jobRef(const QUuid& job)
{
    return {job.toString(QUuid::WithoutBraces).toUpper().toStdString()};
}

// Asked for info events once the rest pot is past its edge. Warnings and other levels above the
// edge don't come through here, and minute summaries are thinned by their own count.
bool passesPastEdge(FerrowStep step)
{
    switch (step) {
    case FerrowStep::transferStart:
    case FerrowStep::transferEnd:
    case FerrowStep::transferLeg:
    case FerrowStep::transferSpeed:
    case FerrowStep::remoteServer:
        return true;
    default:
        return false;
    }
}

} // namespace

LogDoorBridge::LogDoorBridge(std::shared_ptr<LogDoorSink> sink, std::shared_ptr<DoorDayStore> store,
                             Limits limits)
    : m_sink(std::move(sink)), m_store(std::move(store)), m_limits(limits)
{
    // The counts carry over a restart on the same day, so restarting doesn't refill the pots.
    m_state.day = m_store->load().value_or(DoorDay{});
}

void LogDoorBridge::take(const JournalForwarded& forwarded)
{
    Outputs outputs;
    std::optional<DoorDay> changed;
    {
        std::lock_guard lock(m_lock);
        // Comparing the whole day spares the store a write when an event moved nothing but a job's
        // running numbers, as most progress events do.
        const DoorDay before = m_state.day;
        outputs = m_state.take(forwarded, m_limits);
        if (!(m_state.day == before))
            changed = m_state.day;
    }
    // The store and the sink run outside the lock: the kit may take its own locks, and a slow disk
    // must not hold up the next event's decision on another thread.
    if (changed)
        m_store->save(*changed);
    for (const Output& output : outputs) {
        if (const auto* record = std::get_if<DoorRecord>(&output))
            m_sink->record(*record);
        else
            m_sink->soon();
    }
}

LogDoorBridge::State LogDoorBridge::state()
{
    std::lock_guard lock(m_lock);
    return m_state;
}

LogDoorBridge::Outputs LogDoorBridge::State::take(const JournalForwarded& forwarded, const Limits& limits)
{
    const JournalEvent& event = forwarded.event;
    Outputs out;
    const std::int64_t at = event.time.toMSecsSinceEpoch();
    // The day comes from the event's time, counted in UTC, not from the clock: 172,799,999 ms is
    // still day 1 and 172,800,000 begins day 2. A change of day clears the counts and the cap
    // notices but keeps the jobs, so a minute open over midnight is charged to the new day.
    const std::int64_t today = floorDiv(at, kDayMs);
    if (today != day.day) {
        day = DoorDay{};
        day.day = today;
    }

    const std::optional<FerrowStep> step = stepOf(event);
    if (!step) {
        // The first unlisted event of a day is reported, with its area and not its name; later
        // ones are just counted. This record is charged to no pot.
        ++day.unnamed;
        if (day.unnamed == 1)
            out.push_back(DoorRecord{
                FerrowStep::journalUnlisted, {{"area", LogDoorMap::word(word(event.area))}}, std::nullopt});
        return out;
    }

    const std::optional<QUuid> job = jobOf(event);
    if (job) {
        switch (*step) {
        case FerrowStep::transferStart: {
            // A job started again under a known id first reports what its open minute holds, ahead
            // of the start's own record. Its file count carries on.
            flushMinute(*job, limits, out);
            Job& j = jobs[*job];
            j.lastBytes.reset();
            j.minute = Minute::fresh(at);
            break;
        }
        case FerrowStep::transferEnd:
            // The flush finds the job by its id, so it has to come before the removal.
            flushMinute(*job, limits, out);
            jobs.remove(*job);
            break;
        case FerrowStep::transferLeg:
        case FerrowStep::transferLegCut:
            // Bytes count from zero again in a new leg. If the last count was 500 and the new leg
            // first reports 700, the comparison in progress() would see 200 new bytes; with the
            // last count forgotten it takes all 700.
            if (const auto known = jobs.find(*job); known != jobs.end())
                known->lastBytes.reset();
            break;
        case FerrowStep::transferResend:
            if (const auto known = jobs.find(*job); known != jobs.end()) {
                ++known->minute.again;
                minuteCheck(*job, at, limits, out);
            }
            break;
        case FerrowStep::transferProgress:
            // Returns without a record of its own: the event lives on in the minute's numbers.
            progress(event, *job, limits, out);
            return out;
        case FerrowStep::transferFile:
            file(event, *job, forwarded.redactor, limits, out);
            return out;
        default:
            break;
        }
    } else if (*step == FerrowStep::transferProgress || *step == FerrowStep::transferFile) {
        // Without a job id there is no minute to add to, so the event ends here and isn't counted
        // as dropped.
        return out;
    }
    common(*step, forwarded, limits, out);
    return out;
}

void LogDoorBridge::State::common(FerrowStep step, const JournalForwarded& forwarded, const Limits& limits,
                                  Outputs& into)
{
    const JournalEvent& event = forwarded.event;
    const JournalRedactor& redactor = forwarded.redactor;
    LogDoorMap::Mapped mapped = LogDoorMap::fields(event, redactor);
    std::vector<DoorRecord> records = LogDoorMap::parts(step, mapped.fields, event.level);
    // One event can become several records, and they pass or fall together. With 8999 of 9000
    // used, an event of two records is dropped whole.
    const auto n = static_cast<std::int64_t>(records.size());
    const bool debug = event.level == JournalLevel::debug;
    const std::int64_t used = debug ? day.debug : day.rest;
    const std::int64_t limit = debug ? limits.debugPot : limits.restPot;

    const auto output = [&] {
        for (DoorRecord& record : records)
            into.push_back(std::move(record));
    };
    if (used + n > limit) {
        day.dropped += n;
        capped(debug ? QStringLiteral("debug") : QStringLiteral("rest"), used, into);
    } else if (debug) {
        day.debug += n;
        // The edge itself still belongs to the open part: with the default limits the 8000th
        // record passes unfiltered and the 8001st is the first to be chosen by step and level.
        output();
    } else if (used + n <= limits.restEdge) {
        day.rest += n;
        output();
    } else {
        bool pass = true;
        if (step == FerrowStep::transferMinute) {
            ++day.lateMinutes;
            // With one in five, late minutes 1, 6 and 11 pass. A setting below 2 passes them all
            // and also keeps a zero from reaching the remainder.
            pass = limits.minuteOneIn < 2 || day.lateMinutes % limits.minuteOneIn == 1;
        } else if (event.level == JournalLevel::info) {
            pass = passesPastEdge(step);
        }
        if (pass) {
            day.rest += n;
            output();
        } else {
            day.dropped += n;
        }
    }

    // Which server a remote talks to, told once per remote and again at each transfer's start.
    const auto id = std::find_if(mapped.fields.begin(), mapped.fields.end(),
                                 [](const DoorField& f) { return f.key == "id"; });
    // An event may name a remote twice. `named` doesn't hold back repeats at a transfer's start,
    // so this set does.
    QSet<QString> seen;
    for (const QString& name : std::as_const(mapped.remotes)) {
        if (seen.contains(name))
            continue;
        seen.insert(name);
        // A remote with no known server is left out of `named`, so it can still be announced once
        // the table has it.
        const auto address = redactor.serverTable().constFind(name);
        if (address == redactor.serverTable().cend())
            continue;
        if (named.contains(name) && step != FerrowStep::transferStart)
            continue;
        named.insert(name);
        const LogDoorMap::HostPort hp = LogDoorMap::hostPort(*address);
        DoorRecord record{FerrowStep::remoteServer, {}, std::nullopt};
        if (id != mapped.fields.end())
            record.fields.push_back(*id);
        record.fields.push_back({"remote", DoorField::Ref{name.toStdString()}});
        record.fields.push_back(
            {"kind", DoorField::Word{LogDoorMap::serverKind(redactor.kindOf(name)).value_or("unlisted")}});
        record.fields.push_back({"server", DoorField::Server{hp.host.toStdString(), hp.port}});
        // Measured against the full pot, not the edge, so announcements go on unthinned until the
        // pot is used up.
        if (day.rest + 1 > limits.restPot) {
            ++day.dropped;
            capped(QStringLiteral("rest"), day.rest, into);
        } else {
            ++day.rest;
            into.push_back(std::move(record));
        }
    }

    // Placed last so that the sink has the event's records before it is asked to send. The request
    // is made even when the pots dropped them.
    if (step == FerrowStep::transferEnd)
        into.emplace_back(std::in_place_type<Soon>);
}

// Tells once per pot and day that the pot ran out. The notice is charged to no pot, or a full pot
// could never report itself. `used` is the count before the refused records, so a file pot of 6000
// reports 6000.
void LogDoorBridge::State::capped(const QString& pot, std::int64_t used, Outputs& into)
{
    if (day.capped.contains(pot))
        return;
    day.capped.append(pot);
    const std::string_view word = pot == u"file" ? "file" : pot == u"debug" ? "debug" : "rest";
    into.push_back(DoorRecord{FerrowStep::journalCapped,
                              {{"pot", DoorField::Word{word}}, {"n", DoorField::Int{used}}},
                              std::nullopt});
}

void LogDoorBridge::State::minuteCheck(const QUuid& job, std::int64_t at, const Limits& limits, Outputs& into)
{
    const auto known = jobs.find(job);
    if (known == jobs.end())
        return;
    // The limit is in seconds and the times in milliseconds. A minute begun at 10,000 stays open
    // at 69,999 and closes at 70,000. The next one begins at the closing event's time, so a long
    // gap gives one summary and not a row of empty ones.
    if (static_cast<double>(at - known->minute.start) >= limits.minute * 1000) {
        flushMinute(job, limits, into);
        jobs[job].minute = Minute::fresh(at);
    }
}

void LogDoorBridge::State::progress(const JournalEvent& event, const QUuid& job, const Limits& limits,
                                    Outputs& into)
{
    const std::int64_t at = event.time.toMSecsSinceEpoch();
    auto known = jobs.find(job);
    // Jobs aren't stored, so a transfer's start may have gone unseen; its minute then begins with
    // this event.
    if (known == jobs.end())
        known = jobs.insert(job, Job{0, std::nullopt, Minute::fresh(at)});
    Job& j = *known;
    if (const auto mbps = integerOf(event, u"mbps"))
        j.minute.mbps.push_back(*mbps);
    if (const auto moving = integerOf(event, u"moving"))
        j.minute.moving = *moving;
    // The latest value stands for the minute, and a zero leaves the earlier one in place.
    if (const auto atOnce = integerOf(event, u"files_at_once"); atOnce && *atOnce > 0)
        j.minute.atOnce = *atOnce;
    const auto of = integerOf(event, u"of");
    const auto files = integerOf(event, u"files");
    // Held at zero when more files are done than were announced: 12 of 10 leaves 0.
    if (of && files)
        j.minute.left = std::max<std::int64_t>(0, *of - *files);
    if (const auto bytes = integerOf(event, u"bytes")) {
        // A count lower than the last one began again (a new leg), so it is all new.
        const std::int64_t delta = !j.lastBytes || *bytes < *j.lastBytes ? *bytes : *bytes - *j.lastBytes;
        j.minute.bytes += delta;
        // Kept in the job and not in its minute, so the next minute counts only the growth. Counts
        // of 300, 500 and 100 add 300, 200 and 100.
        j.lastBytes = *bytes;
    }
    // Checked after the numbers are added, so the event that closes a minute is part of it.
    minuteCheck(job, at, limits, into);
}

void LogDoorBridge::State::file(const JournalEvent& event, const QUuid& job, const JournalRedactor& redactor,
                                const Limits& limits, Outputs& into)
{
    const std::int64_t at = event.time.toMSecsSinceEpoch();
    auto known = jobs.find(job);
    if (known == jobs.end())
        known = jobs.insert(job, Job{0, std::nullopt, Minute::fresh(at)});
    Job& j = *known;

    const std::optional<std::int64_t> ms = integerOf(event, u"ms");
    const std::int64_t tries = integerOf(event, u"tries").value_or(1);
    // A value that isn't finite is left out here, because a NaN would break the ordering that the
    // sort in flushMinute() relies on.
    std::optional<double> mbps;
    if (const JournalValue* v = firstOf(event, u"mbps", {JournalValue::Kind::number});
        v && std::isfinite(v->toDouble()))
        mbps = v->toDouble();
    const std::optional<std::int64_t> size = integerOf(event, u"size");
    const std::optional<std::int64_t> lost = integerOf(event, u"lost");
    const JournalValue* path = firstOf(event, u"file", {JournalValue::Kind::location});

    // Counted before any line is decided on, so `landed` covers every file event and `own` those
    // that also got a line.
    ++j.files;
    ++j.minute.landed;
    if (mbps)
        j.minute.fileMbps.push_back(*mbps);

    // A missing duration doesn't make a file slow, unless the threshold is zero or lower.
    const bool slow = ms ? *ms >= limits.slowFileMs : limits.slowFileMs <= 0;
    // By default a job's first 2000 files get a line, and after that just the retried or slow
    // ones. File 2001, done in one try and five seconds, appears in the summary alone and isn't
    // counted as dropped.
    if (j.files <= limits.jobFiles || tries > 1 || slow) {
        if (day.file + 1 > limits.filePot) {
            ++day.dropped;
            capped(QStringLiteral("file"), day.file, into);
        } else {
            ++day.file;
            ++j.minute.own;
            DoorRecord record{FerrowStep::transferFile, {{"id", jobRef(job)}}, std::nullopt};
            std::optional<JournalPlace> place;
            if (path) {
                record.fields.push_back({"item", DoorField::Ref{path->text().toStdString()}});
                place = redactor.place(path->text());
            }
            if (size)
                record.fields.push_back({"size", DoorField::Int{*size}});
            if (ms)
                record.fields.push_back({"ms", DoorField::Int{*ms}});
            // Two decimals are kept: 12.3456 becomes 12.35.
            if (mbps)
                record.fields.push_back({"mbps", DoorField::Dec{std::round(*mbps * 100) / 100}});
            record.fields.push_back({"tries", DoorField::Int{tries}});
            if (lost)
                record.fields.push_back({"lost", DoorField::Int{*lost}});
            if (place && place->ext)
                record.fields.push_back(
                    {"ext", DoorField::Word{LogDoorMap::listed(place->ext->toLower(), "other")}});
            if (place && place->depth >= 1)
                record.fields.push_back({"depth", DoorField::Int{place->depth}});
            into.push_back(std::move(record));
        }
    }
    minuteCheck(job, at, limits, into);
}

void LogDoorBridge::State::flushMinute(const QUuid& job, const Limits& limits, Outputs& into)
{
    const auto known = jobs.find(job);
    if (known == jobs.end())
        return;
    Minute& m = known->minute;
    // A minute in which nothing was measured writes no record and uses up no pot.
    if (m.mbps.empty() && m.landed == 0 && m.again == 0 && m.bytes == 0)
        return;
    DoorRecord record{FerrowStep::transferMinute, {{"id", jobRef(job)}}, std::nullopt};
    DoorFields& f = record.fields;
    if (!m.mbps.empty()) {
        std::int64_t sum = 0;
        for (const std::int64_t v : m.mbps)
            sum += v;
        // Whole-number division cuts the fraction: 10 and 11 average to 10.
        f.push_back({"mbps", DoorField::Int{sum / static_cast<std::int64_t>(m.mbps.size())}});
    }
    if (m.moving)
        f.push_back({"moving", DoorField::Int{*m.moving}});
    if (m.atOnce)
        f.push_back({"at_once", DoorField::Int{*m.atOnce}});
    if (m.left)
        f.push_back({"left", DoorField::Int{*m.left}});
    f.push_back({"landed", DoorField::Int{m.landed}});
    f.push_back({"bytes", DoorField::Int{m.bytes}});
    if (!m.fileMbps.empty()) {
        std::vector<double> sorted = m.fileMbps;
        std::sort(sorted.begin(), sorted.end());
        // With an even number of files the median is the upper of the middle two: 1, 2, 8, 9 gives
        // 8.
        const std::pair<std::string_view, double> spread[] = {
            {"f_min", sorted.front()}, {"f_med", sorted[sorted.size() / 2]}, {"f_max", sorted.back()}};
        for (const auto& [key, value] : spread)
            if (const auto r = roundedInteger(value))
                f.push_back({key, DoorField::Int{*r}});
    }
    f.push_back({"again", DoorField::Int{m.again}});
    f.push_back({"own", DoorField::Int{m.own}});
    // Emptied before charging, so a summary the pot refuses is gone and not added to the next. The
    // old start stays; callers that go on with the job set a new one.
    m = Minute::fresh(m.start);
    chargeMinute(std::move(record), limits, into);
}

void LogDoorBridge::State::chargeMinute(DoorRecord record, const Limits& limits, Outputs& into)
{
    if (day.rest + 1 > limits.restPot) {
        ++day.dropped;
        capped(QStringLiteral("rest"), day.rest, into);
    } else if (day.rest + 1 <= limits.restEdge) {
        ++day.rest;
        into.push_back(std::move(record));
    } else {
        // Shares its count with the late minutes in common(). A summary skipped by this thinning
        // adds to the dropped count but brings no cap notice, since the pot still has room.
        ++day.lateMinutes;
        if (limits.minuteOneIn < 2 || day.lateMinutes % limits.minuteOneIn == 1) {
            ++day.rest;
            into.push_back(std::move(record));
        } else {
            ++day.dropped;
        }
    }
}

} // namespace Ferrow
