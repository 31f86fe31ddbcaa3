/*
 * Decodes rclone's JSON statistics into plain values, then derives the fraction, speed and time
 * left to show and the journal's fields from them. Both fromJson functions read through a Reader,
 * which notes a wrong type in a flag and carries on; the flag is tested once the fields are read.
 * A single bad entry in the list of files fails the whole record, while an unusable eta is merely
 * left out.
 */
#include "RcloneKit/Core/TransferStats.h"

#include <QJsonArray>
#include <QJsonValue>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// As a double this bound is exact, while the largest qint64 would round up to it. Hence the upper
// test is >= and the lower one a plain <: -2^63 itself still fits.
constexpr double kInt64Bound = 9223372036854775808.0; // 2^63
constexpr qint64 kOneDay = 86'400;

// A field read from JSON: absent and null give the default, the right type its value, and any other
// type fails the record it belongs to.
struct Reader {
    // A reference, not a copy: the object must outlive the reader.
    const QJsonObject& object;
    // Goes from true to false and never back, so one test after the last read covers all the
    // fields.
    bool ok = true;

    qint64 integer(const char* key)
    {
        const QJsonValue v = object.value(QLatin1StringView(key));
        if (v.isUndefined() || v.isNull())
            return 0;
        // A whole number written as 3.0 is accepted as 3; 3.5 or "3" fails the record.
        if (const auto n = exactInteger(v))
            return *n;
        ok = false;
        return 0;
    }

    std::optional<qint64> optionalInteger(const char* key)
    {
        const QJsonValue v = object.value(QLatin1StringView(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (const auto n = exactInteger(v))
            return n;
        ok = false;
        return std::nullopt;
    }

    std::optional<double> optionalNumber(const char* key)
    {
        const QJsonValue v = object.value(QLatin1StringView(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (v.isDouble())
            return v.toDouble();
        ok = false;
        return std::nullopt;
    }

    // Absent and wrongly typed both give 0 here; ok tells them apart.
    double number(const char* key) { return optionalNumber(key).value_or(0); }

    QString text(const char* key)
    {
        const QJsonValue v = object.value(QLatin1StringView(key));
        if (v.isUndefined() || v.isNull())
            return {};
        if (v.isString())
            return v.toString();
        ok = false;
        return {};
    }

    // A number rounded to whole seconds, halves away from zero; anything else (a string, an object,
    // a number past 64 bits) is simply no eta and never fails the record.
    std::optional<qint64> seconds(const char* key) const
    {
        const QJsonValue v = object.value(QLatin1StringView(key));
        if (!v.isDouble())
            return std::nullopt;
        const double rounded = std::round(v.toDouble());
        // Tested before the cast, because converting a double outside the range of qint64 is
        // undefined behaviour. An eta of 89.5 has become 90 by now.
        if (!std::isfinite(rounded) || rounded >= kInt64Bound || rounded < -kInt64Bound)
            return std::nullopt;
        return static_cast<qint64>(rounded);
    }

    // Gives a value for numbers without a fraction that fit 64 bits, and none for anything else;
    // the callers turn none into a failed record.
    static std::optional<qint64> exactInteger(const QJsonValue& v)
    {
        if (!v.isDouble())
            return std::nullopt;
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d) || d >= kInt64Bound || d < -kInt64Bound)
            return std::nullopt;
        // toInteger keeps all 64 bits when the text was an integer; the double only has 53.
        return v.toInteger(static_cast<qint64>(d));
    }
};

} // namespace

std::optional<CurrentTransfer> CurrentTransfer::fromJson(const QJsonObject& object)
{
    Reader read{object};
    CurrentTransfer t;
    t.name = read.text("name");
    t.bytes = read.integer("bytes");
    t.size = read.integer("size");
    t.percentage = read.optionalInteger("percentage");
    t.speed = read.optionalNumber("speed");
    t.eta = read.seconds("eta");
    // Exactly 86400 seconds is kept, 86401 is dropped. The rest of the file's record stays valid.
    if (t.eta && *t.eta > kOneDay)
        t.eta.reset();
    if (!read.ok)
        return std::nullopt;
    return t;
}

std::optional<TransferStats> TransferStats::fromJson(const QJsonObject& object)
{
    Reader read{object};
    TransferStats s;
    s.bytes = read.integer("bytes");
    s.totalBytes = read.integer("totalBytes");
    s.speed = read.number("speed");
    // Kept however long it is; shownETA applies the one-day limit later.
    s.eta = read.seconds("eta");
    s.transfers = read.integer("transfers");
    s.totalTransfers = read.integer("totalTransfers");
    s.checks = read.integer("checks");
    s.totalChecks = read.integer("totalChecks");
    s.deletes = read.integer("deletes");
    s.errors = read.integer("errors");
    s.elapsedTime = read.number("elapsedTime");
    const QJsonValue files = object.value(QLatin1StringView("transferring"));
    // An absent or null list means no files in flight and leaves the list empty; any other type
    // that is not an array fails the record.
    if (files.isArray()) {
        for (const QJsonValue& file : files.toArray()) {
            // An entry that is no object is treated like one that fails to decode.
            const auto t = file.isObject() ? CurrentTransfer::fromJson(file.toObject()) : std::nullopt;
            if (!t)
                return std::nullopt;
            s.transferring.append(*t);
        }
    } else if (!files.isUndefined() && !files.isNull()) {
        return std::nullopt;
    }
    if (!read.ok)
        return std::nullopt;
    return s;
}

std::optional<double> TransferStats::fraction() const
{
    // Also keeps a zero total out of the division below.
    if (totalBytes <= 0)
        return std::nullopt;
    // The clamp holds the result at 1 when more bytes are counted than planned: 150 of 100 gives
    // 1.0, while 30 of 120 gives 0.25.
    return std::clamp(static_cast<double>(bytes) / static_cast<double>(totalBytes), 0.0, 1.0);
}

std::optional<double> TransferStats::shownSpeed() const
{
    // A NaN speed fails this comparison and so shows nothing, as 0.4 does.
    if (speed >= 1)
        return speed;
    return std::nullopt;
}

std::optional<qint64> TransferStats::shownETA() const
{
    // An eta of 600 is withheld at a speed of 0.5 and shown at 1.
    if (eta && speed >= 1 && *eta <= kOneDay)
        return eta;
    return std::nullopt;
}

JournalFields TransferStats::fields() const
{
    // The speed is cut toward zero; a speed that is no finite number writes 0, one past 64 bits the
    // largest count.
    constexpr double bound = 9223372036854775808.0; // 2^63
    const double cut = std::isfinite(speed) ? std::trunc(speed) : 0.0;
    // Both bounds are tested before the cast, which is undefined outside 64 bits. A speed of
    // 1536.9 is written as 1536.
    const qint64 wholeSpeed = cut >= bound    ? std::numeric_limits<qint64>::max()
                              : cut <= -bound ? std::numeric_limits<qint64>::min()
                                              : static_cast<qint64>(cut);
    return {
        {u"bytes"_s, JournalValue::bytes(bytes)},
        {u"total"_s, JournalValue::bytes(totalBytes)},
        {u"speed"_s, JournalValue::bytes(wholeSpeed)},
        {u"files"_s, JournalValue::integer(transfers)},
        {u"of"_s, JournalValue::integer(totalTransfers)},
        {u"checks"_s, JournalValue::integer(checks)},
        {u"errors"_s, JournalValue::integer(errors)},
        {u"moving"_s, JournalValue::integer(transferring.size())},
        {u"secs"_s, JournalValue::seconds(elapsedTime)},
    };
}

} // namespace RcloneKit
