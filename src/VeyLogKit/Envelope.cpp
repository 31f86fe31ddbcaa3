/*
 * Writes the session facts as one JSON object, checks them against Grammar, and maps channels to
 * and from their words. json() writes the fields as they are and isValid() only answers, so a
 * caller that wants well-formed envelopes has to ask isValid() itself.
 */
#include "VeyLogKit/Envelope.h"

#include "VeyLogKit/Grammar.h"
#include "VeyLogKit/JSONWriter.h"

#include <array>

namespace VeyLogKit {

namespace {

// Both word() and channelFromWord() search this table, so a new channel needs a row here; without
// one its word is empty.
constexpr std::array<std::pair<Channel, std::string_view>, 3> kChannels{{
    {Channel::dev, "dev"},
    {Channel::testflight, "testflight"},
    {Channel::release, "release"},
}};

constexpr std::array<std::string_view, 5> kPlatforms{"macos", "ios", "ipados", "tvos", "linux"};

} // namespace

std::string_view word(Channel channel)
{
    for (const auto& [value, text] : kChannels) {
        if (value == channel)
            return text;
    }
    return {};
}

std::optional<Channel> channelFromWord(std::string_view text)
{
    for (const auto& [value, known] : kChannels) {
        if (known == text)
            return value;
    }
    return std::nullopt;
}

Channel detectChannel()
{
    return Channel::release;
}

std::string Envelope::json() const
{
    JSONWriter writer = JSONWriter::object();
    writer.integer("sv", 1);
    writer.string("app", app);
    writer.string("ver", ver);
    writer.string("build", build);
    writer.string("chan", word(chan));
    writer.string("plat", plat);
    writer.string("os", os);
    writer.string("model", model);
    writer.string("lang", lang);
    writer.string("iid", iid);
    writer.string("sid", sid);
    writer.integer("t0", t0);
    writer.close();
    // A member is not moved implicitly on return, so std::move saves a copy of the text.
    return std::move(writer.text);
}

bool Envelope::isValid() const
{
    bool knownPlatform = false;
    for (std::string_view platform : kPlatforms)
        knownPlatform = knownPlatform || platform == plat;
    return Grammar::isAppSlug(app) && Grammar::isVersion(ver) && Grammar::isBuild(build) &&
           Grammar::isOS(os) && Grammar::isModel(model) && Grammar::isLang(lang) && Grammar::isHex(iid, 32) &&
           Grammar::isHex(sid, 16) && t0 >= 0 && knownPlatform;
}

} // namespace VeyLogKit
