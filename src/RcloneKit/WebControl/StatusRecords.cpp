/*
 * Turns the snapshot's plain structs into the JSON objects the page reads. Each builder fills a
 * local Record through chained calls and ends with done(), which hands the members over. Clipping,
 * the floor for counts and the shift of times to the server's clock happen inside Record's calls,
 * so a builder only picks key, value and limit. statusRecord puts together parts that were built
 * beforehand. No state is kept here, so equal inputs give equal records and a caller can find
 * changes by comparing them.
 */
#include "RcloneKit/WebControl/StatusRecords.h"

#include "RcloneKit/WebControl/WebClip.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// The members of one record in the order they are added; JSONValue sorts them itself.
class Record {
public:
    Record& text(const QString& key, const QString& value, qsizetype limit)
    {
        m_members.emplace_back(key, JSONValue::fromString(WebClip::text(value, limit)));
        return *this;
    }
    // Adds the text unclipped, as the state words need: a shortened word would be a different word
    // to its reader.
    Record& whole(const QString& key, const QString& value)
    {
        m_members.emplace_back(key, JSONValue::fromString(value));
        return *this;
    }
    // Counts and byte figures never go below 0 on the page.
    Record& count(const QString& key, qint64 value)
    {
        // A double holds whole numbers exactly up to 2^53, so larger figures may be rounded.
        m_members.emplace_back(key, JSONValue::fromNumber(double(std::max<qint64>(value, 0))));
        return *this;
    }
    Record& number(const QString& key, double value)
    {
        m_members.emplace_back(key, JSONValue::fromNumber(value));
        return *this;
    }
    Record& flag(const QString& key, bool value)
    {
        m_members.emplace_back(key, JSONValue::fromBool(value));
        return *this;
    }
    Record& member(const QString& key, JSONValue v)
    {
        m_members.emplace_back(key, std::move(v));
        return *this;
    }
    // An absent time adds no key at all; a 0 in its place would read as a moment in 1970.
    Record& time(const QString& key, const std::optional<WebTime>& at, double offsetMs)
    {
        if (at)
            number(key, StatusRecords::serverMs(*at, offsetMs));
        return *this;
    }
    // Moves the members out, so this is the last call on a record.
    JSONValue done() { return JSONValue::fromObject(std::move(m_members)); }

private:
    JSONValue::Members m_members;
};

// False for a value that is no object, such as null, as well as for an empty object.
bool hasChild(const JSONValue& value)
{
    const JSONValue::Object* members = value.object();
    return members && !members->empty();
}

} // namespace

double StatusRecords::serverMs(WebTime time, double offsetMs)
{
    // Nanoseconds in double keep the fraction exact enough for the rounding: 1.2345 s is 1234.5 ms.
    const double ms =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count()) / 1e6;
    // The offset is added before rounding so that its own fraction counts: 1234.5 ms with an
    // offset of -0.25 gives 1234, not 1235.
    return std::round(ms + offsetMs);
}

double StatusRecords::thousandths(qint64 bytes, qint64 totalBytes)
{
    // Dividing by 1 avoids a division by zero: with a total of 0, 0 bytes give 0 and a single byte
    // already gives 1000.
    const double over = totalBytes < 1 ? 1.0 : double(totalBytes);
    // 512 of 2048 bytes give 250. The bytes become a double before the multiplication, so a large
    // figure cannot overflow qint64, and the clamp holds a transfer that went past its total at
    // 1000.
    return std::clamp(std::round(double(bytes) * 1000.0 / over), 0.0, 1000.0);
}

JSONValue StatusRecords::helloRecord(const WebDeviceInfo& device, const WebSnapshot& snapshot, WebTime now,
                                     double offsetMs)
{
    Record r;
    r.text(u"name"_s, device.name, 40)
        .text(u"app"_s, device.app, 20)
        .text(u"rclone"_s, snapshot.rcloneVersion, 20)
        .text(u"os"_s, device.os, 30)
        .flag(u"remote"_s, true)
        .number(u"since"_s, serverMs(now, offsetMs));
    if (snapshot.browse)
        r.flag(u"browse"_s, true);
    return r.done();
}

JSONValue StatusRecords::remoteRecord(const WebRemoteInfo& remote)
{
    Record r;
    r.text(u"n"_s, remote.label, 60).text(u"k"_s, remote.kind, 20);
    if (remote.account && !remote.account->isEmpty())
        r.text(u"a"_s, *remote.account, 80);
    return r.done();
}

JSONValue StatusRecords::folderRecord(const WebFolderInfo& folder)
{
    return Record().text(u"l"_s, folder.label, 80).done();
}

JSONValue StatusRecords::meterRecord(const WebMeterInfo& meter, double offsetMs)
{
    return Record()
        .text(u"l"_s, meter.label, 80)
        .count(u"u"_s, meter.used)
        .count(u"c"_s, meter.cap)
        .count(u"d"_s, meter.downloaded)
        .time(u"s"_s, meter.since, offsetMs)
        .time(u"o"_s, meter.oldestFallsOutAt, offsetMs)
        .time(u"g"_s, meter.googleSaidStopAt, offsetMs)
        .done();
}

JSONValue StatusRecords::taskRecord(const WebTaskInfo& task, double offsetMs)
{
    Record r;
    r.text(u"n"_s, task.name, 80)
        .whole(u"s"_s, task.state)
        .text(u"fr"_s, task.from, 120)
        .text(u"to"_s, task.to, 120);
    // A start time only means something before sending begins; afterwards the page shows "t0".
    if (WebTaskInfo::isWaiting(task.state))
        r.time(u"f"_s, task.startsAt, offsetMs);
    // An empty optional leaves the key out, while a known 0 is still written, so the two stay
    // distinct.
    if (task.files)
        r.count(u"files"_s, *task.files);
    if (task.bytes)
        r.count(u"bytes"_s, *task.bytes);
    r.time(u"t0"_s, task.startedAt, offsetMs).time(u"t1"_s, task.finishedAt, offsetMs);
    if (task.message && !task.message->isEmpty())
        r.text(u"msg"_s, *task.message, 200);
    return r.done();
}

JSONValue StatusRecords::progressRecord(const WebTransferInfo& transfer)
{
    Record r;
    r.number(u"p"_s, thousandths(transfer.bytes, transfer.totalBytes))
        .whole(u"s"_s, transfer.state)
        .text(u"n"_s, transfer.name, 120)
        .text(u"fr"_s, transfer.from, 120)
        .text(u"to"_s, transfer.to, 120)
        .count(u"b"_s, transfer.bytes)
        .count(u"tb"_s, transfer.totalBytes)
        .count(u"sp"_s, transfer.bytesPerSecond)
        .count(u"nf"_s, transfer.files)
        .count(u"tf"_s, transfer.totalFiles)
        .text(u"k"_s, transfer.kind, 10);
    if (transfer.state == u"running"_s && transfer.secondsLeft)
        r.count(u"eta"_s, *transfer.secondsLeft);
    return r.done();
}

JSONValue StatusRecords::statusRecord(const JSONValue& hello, const JSONValue& remotes,
                                      const JSONValue& folders, const JSONValue& tasks,
                                      const JSONValue& meters)
{
    Record r;
    r.member(u"seen"_s, JSONValue::serverTime()).flag(u"online"_s, true).member(u"hello"_s, hello);
    // Pointers, so that a part is copied only when it is added. The folders go under the key
    // "from".
    const std::pair<QString, const JSONValue*> parts[] = {
        {u"remotes"_s, &remotes}, {u"from"_s, &folders}, {u"tasks"_s, &tasks}, {u"meters"_s, &meters}};
    for (const auto& [key, part] : parts) {
        if (hasChild(*part))
            r.member(key, *part);
    }
    return r.done();
}

} // namespace RcloneKit
