/*
 * Builds the record a status link shows and turns it into JSON bodies. The constructor clamps the
 * figures, and figures() and the two bodies then pass them on unchecked, so a field assigned
 * directly skips the limits. createBody() leaves unknown figures out, while updateBody() names
 * them with null. One word table serves both directions: wordText() for writing and
 * statusWordFrom() when word() reads a node back.
 */
#include "RcloneKit/StatusLink/StatusRecord.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// Both lookups walk this table, so a new StatusWord needs a row here and a larger array size;
// without the row wordText() gives an empty string for it.
constexpr std::array<std::pair<StatusWord, const char16_t*>, 7> kWords{{
    {StatusWord::waiting, u"waiting"},
    {StatusWord::uploading, u"uploading"},
    {StatusWord::paused, u"paused"},
    {StatusWord::checking, u"checking"},
    {StatusWord::done, u"done"},
    {StatusWord::problem, u"problem"},
    {StatusWord::stopped, u"stopped"},
}};

// An unknown value stays unknown instead of turning into 0; a known one is pulled into 0 to
// `high`, so -5 gives 0.
std::optional<qint64> clamped(std::optional<qint64> value, qint64 high)
{
    if (!value)
        return std::nullopt;
    return std::clamp<qint64>(*value, 0, high);
}

JSONValue number(qint64 value)
{
    // The largest limit, maxSpeed, is far below 2^53, so a double holds each clamped figure
    // exactly.
    return JSONValue::fromNumber(double(value));
}

} // namespace

QString wordText(StatusWord word)
{
    for (const auto& [w, text] : kWords)
        if (w == word)
            return QString::fromUtf16(text);
    return {};
}

std::optional<StatusWord> statusWordFrom(QStringView text)
{
    for (const auto& [w, name] : kWords)
        if (text == QStringView(name))
            return w;
    return std::nullopt;
}

bool isFinal(StatusWord word)
{
    return word == StatusWord::done || word == StatusWord::problem || word == StatusWord::stopped;
}

StatusRecord::StatusRecord(StatusWord word, std::optional<qint64> progress, std::optional<qint64> files,
                           std::optional<qint64> totalFiles, std::optional<qint64> speed,
                           std::optional<qint64> secondsLeft, bool verified)
    : s(word), p(clamped(progress, maxProgress)), tf(clamped(totalFiles, maxFiles)),
      sp(clamped(speed, maxSpeed)), eta(clamped(secondsLeft, maxSecondsLeft))
{
    // Set here and not in the initialiser list: members are initialised in declaration order and
    // `nf` is declared before `tf`, so it would read `tf` too early. With 12 files of 10, `nf`
    // becomes 10.
    nf = clamped(files, tf ? *tf : maxFiles);
    if (word == StatusWord::done && verified)
        v = true;
}

std::optional<qint64> StatusRecord::progress(qint64 bytes, qint64 total)
{
    if (total < 1)
        return std::nullopt;
    // In whole numbers: a double rounds 2^60 - 1 bytes of 2^60 up to all of them.
    const qint64 done = std::clamp<qint64>(bytes, 0, total);
    __extension__ typedef __int128 Wide;
    // The product needs more than 64 bits once `done` passes about 9.2 * 10^15 bytes. The division
    // cuts off the rest, so 1999 of 2000 bytes gives 999.
    return qint64(static_cast<Wide>(done) * 1000 / total);
}

std::array<std::pair<QString, std::optional<qint64>>, 5> StatusRecord::figures() const
{
    return {{{u"p"_s, p}, {u"nf"_s, nf}, {u"tf"_s, tf}, {u"sp"_s, sp}, {u"eta"_s, eta}}};
}

const QStringList& StatusRecord::keys()
{
    // Written out by hand: a key added to figures() or to one of the bodies has to be added here
    // as well.
    static const QStringList all{u"c"_s, u"t"_s, u"s"_s, u"p"_s, u"nf"_s, u"tf"_s, u"sp"_s, u"eta"_s, u"v"_s};
    return all;
}

JSONValue StatusRecord::createBody() const
{
    JSONValue::Members members{{u"c"_s, JSONValue::serverTime()},
                               {u"t"_s, JSONValue::serverTime()},
                               {u"s"_s, JSONValue::fromString(wordText(s))}};
    for (const auto& [key, value] : figures())
        if (value)
            members.emplace_back(key, number(*value));
    if (v.value_or(false))
        members.emplace_back(u"v"_s, JSONValue::fromBool(true));
    return JSONValue::fromObject(std::move(members));
}

JSONValue StatusRecord::updateBody() const
{
    JSONValue::Members members{{u"t"_s, JSONValue::serverTime()},
                               {u"s"_s, JSONValue::fromString(wordText(s))}};
    for (const auto& [key, value] : figures())
        members.emplace_back(key, value ? number(*value) : JSONValue());
    members.emplace_back(u"v"_s, v.value_or(false) ? JSONValue::fromBool(true) : JSONValue());
    return JSONValue::fromObject(std::move(members));
}

std::optional<StatusWord> StatusRecord::word(const std::optional<JSONValue>& node)
{
    if (!node)
        return std::nullopt;
    const JSONValue::Object* members = node->object();
    if (!members || members->empty())
        return std::nullopt;
    const std::optional<JSONValue> s = (*node)[u"s"];
    if (!s)
        return std::nullopt;
    const std::optional<QString> text = s->string();
    if (!text)
        return std::nullopt;
    return statusWordFrom(*text);
}

} // namespace RcloneKit
