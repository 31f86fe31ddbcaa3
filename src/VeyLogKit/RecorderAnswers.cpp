// What the intake's answer does: acknowledged records move the chunks' sent offsets, the answer's
// mode is kept, refused records are counted, refused sessions are set aside for an hour, oversized
// batches are split, and failures wait on the back-off ladder.

#include "VeyLogKit/Recorder.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <limits>

namespace VeyLogKit {

namespace {

constexpr std::int64_t kHour = 3'600'000;

// The first five failures climb the ladder, 60 s at 0 failures to 960 s at 4; from 5 on each wait
// is an hour. The count must not be negative, as it indexes the array.
std::int64_t retryStepSeconds(int failures)
{
    return failures <= 4 ? Recorder::retryDelays[failures] : 3600;
}

// A missing key or a value that is not a number counts as 0, and a fraction is cut off.
std::int64_t integerMember(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    return value.isDouble() ? static_cast<std::int64_t>(value.toDouble()) : 0;
}

// Only an exact match with a mode's own word counts. Anything else gives none, and handle() then
// does not take the answer as accepted.
std::optional<SendMode> modeFromText(const QString& text)
{
    for (const SendMode mode : {SendMode::all, SendMode::errors, SendMode::off})
        if (text == QLatin1String(word(mode).data(), static_cast<qsizetype>(word(mode).size())))
            return mode;
    return std::nullopt;
}

} // namespace

// Reads only a whole number of seconds, with spaces or tabs around it allowed: " 120 " gives 120.
// A date, a sign or a decimal point gives none.
std::optional<double> RetryAfter::seconds(std::optional<std::string_view> header)
{
    if (!header)
        return std::nullopt;
    std::string_view text = *header;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // A run of digits too long for 64 bits fails here and gives none, so the caller falls back on
    // its own ladder.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return static_cast<double>(value);
}

void Recorder::handle(const TransportResult& result, const std::optional<Batch>& batch,
                      const std::string& why, bool early, Completion then)
{
    QJsonObject json;
    if (result.body) {
        // The raw data is not copied, so the body must stay alive while it is parsed. A body that
        // is not a JSON object leaves `json` empty, and every lookup below then finds nothing.
        const QJsonDocument document = QJsonDocument::fromJson(
            QByteArray::fromRawData(result.body->data(), static_cast<qsizetype>(result.body->size())));
        if (document.isObject())
            json = document.object();
    }
    const QJsonValue okValue = json.value(QLatin1String("ok"));
    const bool okTrue = okValue.isBool() && okValue.toBool();
    const bool okFalse = okValue.isBool() && !okValue.toBool();
    const QJsonValue modeValue = json.value(QLatin1String("mode"));
    const std::optional<SendMode> modeRead =
        modeValue.isString() ? modeFromText(modeValue.toString()) : std::nullopt;
    const bool hasMode = modeRead.has_value();
    const SendMode answeredMode = modeRead.value_or(SendMode::all);
    const QJsonValue errValue = json.value(QLatin1String("err"));
    const QString err = errValue.isString() ? errValue.toString() : QString();

    const int status = result.status.value_or(0);
    const bool accepted = status == 200 && okTrue && hasMode;
    const bool refused = result.status && status != 200 && okFalse && errValue.isString();
    // A definite answer to an early try ends the wait that was running; the branches below may set
    // a new one.
    if (early && (accepted || refused))
        m_nextAttemptAt = 0;

    // No status, a 200 without a known mode, or a refusal with another status takes the back-off
    // path, and the batch's offsets stay where they are.
    if (!accepted && !(refused && (status == 400 || status == 413 || status == 429)))
        return failed(batch, early, then);

    if (accepted) {
        m_failures = 0;
        m_nextAttemptAt = 0;
        m_earlyTries.clear();
        m_splitLimit = 400;
        if (batch) {
            ack(*batch, answeredMode);
            std::int64_t bad = json.value(QLatin1String("bad")).toArray().size();
            const std::int64_t capped = integerMember(json, "capped");
            // Lines the answer's counts leave unexplained: of 100 sent with 60 kept, 5 held, 3 dup
            // and 2 capped, 30 remain. With 20 or more entries in "bad", the larger number is
            // counted. "kept" must be present, since a missing one would read as 0 and inflate the
            // result.
            const std::int64_t unaccounted = static_cast<std::int64_t>(batch->lines.size()) -
                                             integerMember(json, "kept") - integerMember(json, "held") -
                                             integerMember(json, "dup") - capped;
            if (bad >= 20 && json.contains(QLatin1String("kept")))
                bad = std::max(bad, unaccounted);
            countDrop(DropWhy::refused, bad);
            countDrop(DropWhy::cap, capped);
        }
        // Compared before setMode() overwrites the old mode.
        const bool changed = answeredMode != mode();
        setMode(answeredMode);
        bool more = false;
        bool lead = false;
        // One accepted batch from a set-aside session lifts the hold on all of them.
        if (batch && batch->lane == Batch::Lane::setAside && !m_setAside.empty()) {
            m_setAside.clear();
            m_setAsideNextAt = 0;
            more = true;
            lead = changed;
        } else if (!batch || changed) {
            // After a mode ask or a change of mode, sending goes on only if the mode changed;
            // `lead` lets followUp() proceed even without a batch.
            more = lead = changed;
        } else {
            bool notCurrent = false;
            {
                // Recording threads replace the current chunk under this lock when it fills.
                std::lock_guard lock(m_lock);
                notCurrent = batch->chunk != m_current;
            }
            more = batch->lane == Batch::Lane::urgentFirst || batch->cut || notCurrent;
        }
        return followUp(more, lead, batch.has_value(), why, std::move(then));
    }

    if (status == 429) {
        // The longer of the ladder step and the server's wait, at most an hour: after one failure
        // the step is 120 s, so a Retry-After of 300 gives 300 s and one of 7200 gives 3600 s. The
        // bound of 1e12 keeps the double within range of the integer cast.
        std::int64_t base = retryStepSeconds(m_failures);
        if (result.retryAfter)
            base =
                std::max<std::int64_t>(base, static_cast<std::int64_t>(std::min(*result.retryAfter, 1e12)));
        m_nextAttemptAt = m_config.now() + std::min<std::int64_t>(base, 3600) * 1000;
        ++m_failures;
        m_earlyTries.clear();
        m_dirty = true;
        m_dirtySince.reset();
        if (!batch)
            m_modeAskedDay.reset();
        if (then)
            then();
        return;
    }
    // Without a batch there is nothing to split, give up or set aside.
    if (!batch)
        return waitAfterRefusal(batch, then);
    if (status == 413) {
        if (batch->lines.size() >= 2) {
            // Nothing was acknowledged, so the next batch starts over with half as many lines: 400
            // become 200, 5 become 2. The limit cannot reach 0, because a single line is handled
            // below, and an accepted answer restores 400.
            m_splitLimit = static_cast<int>(batch->lines.size() / 2);
            return followUp(true, false, true, why, std::move(then));
        }
        if (err == QLatin1String("size")) {
            // A lone record refused for its size would be refused again, so the offsets move past
            // it and it is counted as lost.
            giveUp(*batch);
            countDrop(DropWhy::size, 1);
        }
        return followUp(setAsideSession(*batch), false, true, why, std::move(then));
    }
    // 400
    if (err == QLatin1String("json") || err == QLatin1String("envelope") || err == QLatin1String("records")) {
        // These errors cost the whole batch. With any other error text the lines stay unsent and
        // only their session is set aside.
        giveUp(*batch);
        countDrop(DropWhy::refused, static_cast<std::int64_t>(batch->lines.size()));
    }
    return followUp(setAsideSession(*batch), false, true, why, std::move(then));
}

// A failed early try changes neither the wait nor the failure count. Otherwise the step is taken
// before the count goes up, so the first failure waits 60 s and the second 120 s.
void Recorder::failed(const std::optional<Batch>& batch, bool early, const Completion& then)
{
    m_dirty = true;
    m_dirtySince.reset();
    if (!batch)
        m_modeAskedDay.reset();
    if (!early) {
        m_nextAttemptAt = m_config.now() + retryStepSeconds(m_failures) * 1000;
        ++m_failures;
        m_earlyTries = {EarlyTry::send, EarlyTry::network};
    }
    if (then)
        then();
}

// The offsets move only as far as the mode allows: with `off` not at all, with `errors` only the
// urgent one, with `all` both, unless the batch held urgent records only. The maximum keeps an
// offset from moving back when a batch ends before it.
void Recorder::ack(const Batch& batch, SendMode answered)
{
    if (answered == SendMode::off)
        return;
    std::lock_guard lock(m_lock);
    batch.chunk->setUrgentSent(std::max(batch.chunk->urgentSent(), batch.end));
    if (answered == SendMode::all && !batch.urgentOnly)
        batch.chunk->setSent(std::max(batch.chunk->sent(), batch.end));
    settleLocked();
}

// Unlike ack(), this ignores the mode: the records are lost, so they must not be offered again.
void Recorder::giveUp(const Batch& batch)
{
    std::lock_guard lock(m_lock);
    batch.chunk->setUrgentSent(std::max(batch.chunk->urgentSent(), batch.end));
    if (!batch.urgentOnly)
        batch.chunk->setSent(std::max(batch.chunk->sent(), batch.end));
    // The unsent sum depends on the sent offsets, so it is taken again under the same lock.
    settleLocked();
}

void Recorder::setMode(SendMode answered)
{
    {
        std::lock_guard lock(m_lock);
        if (m_mode == answered)
            return;
        m_mode = answered;
    }
    // Written after the lock is released, so recording threads do not wait for the disk, and only
    // when the mode changed.
    replaceFile(pathOf("mode"), word(answered));
}

// Holds the batch's session back and tells whether another send is worth trying at once. For the
// outbox that is so only if the refused session is not the running one.
bool Recorder::setAsideSession(const Batch& batch)
{
    const std::int64_t now = m_config.now();
    m_setAside[batch.chunk->sid()] = now;
    m_setAsideNextAt = now + kHour;
    flushDrops();
    switch (batch.lane) {
    case Batch::Lane::urgentFirst:
        return true;
    case Batch::Lane::setAside:
        return batch.outboxDue;
    case Batch::Lane::outbox:
        return batch.chunk->sid() != m_envelope.sid;
    }
    return false;
}

// Waits a fixed hour and leaves the failure count alone, so the ladder later resumes at the same
// step.
void Recorder::waitAfterRefusal(const std::optional<Batch>& batch, const Completion& then)
{
    m_nextAttemptAt = m_config.now() + kHour;
    m_earlyTries.clear();
    m_dirty = true;
    m_dirtySince.reset();
    if (!batch)
        m_modeAskedDay.reset();
    if (then)
        then();
}

// Sends again only if the mode allows it and nextBatch() finds something. `then` is handed to that
// send, so it is called here only when the chain ends. On a metered network only urgent records
// go, unless the reason is "send".
void Recorder::followUp(bool more, bool lead, bool hadBatch, const std::string& why, Completion then)
{
    if (more) {
        const SendMode current = mode();
        const bool urgentOnly = current == SendMode::errors || (m_metered && why != "send");
        if ((hadBatch || lead) && current != SendMode::off && nextBatch(urgentOnly, m_splitLimit))
            return sendNow(why, std::nullopt, std::move(then));
    }
    if (then)
        then();
}

} // namespace VeyLogKit
