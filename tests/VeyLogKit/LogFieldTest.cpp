/*
 * Checks that each LogField maker puts its argument into the right kind of value, already in its
 * final form: integers clamped, enum cases turned into words, identifiers into text. The server
 * maker is the one here that can refuse its input, so it gives an optional. The static assertions
 * settle at compile time which types may serve as words or constants.
 */
#include "VeyLogKit/LogField.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

using namespace VeyLogKit;

namespace {

enum class Outcome { done, noRoom, forgotten };

// Outcome::forgotten is left out on purpose, to test a case without a word.
constexpr RawValue<Outcome> kOutcomes[]{{Outcome::done, "done"}, {Outcome::noRoom, "no-room"}};

// The argument's value is ignored; its type alone selects the table.
std::span<const RawValue<Outcome>> logWords(Outcome)
{
    return kOutcomes;
}

} // namespace

static_assert(LogWord<Outcome>);
// Having a table of words does not make an enum a LogName as well.
static_assert(!LogName<Outcome>);
// A key or a constant word is a literal: text made while the program runs cannot become one.
static_assert(!std::is_constructible_v<LogConstant, const char*>);
static_assert(!std::is_constructible_v<LogConstant, std::string>);

TEST(LogFieldTest, IntegersAreClampedIntoSixtyFourBits)
{
    // The largest unsigned value, 18446744073709551615, becomes 9223372036854775807 instead of
    // wrapping round to -1.
    EXPECT_EQ(LogField::integer("n", std::numeric_limits<std::uint64_t>::max()).value,
              LogField::Value(LogField::Int{std::numeric_limits<std::int64_t>::max()}));
    // 2^63 is the first value too large for a signed 64-bit integer.
    EXPECT_EQ(LogField::integer("n", std::uint64_t{1} << 63).value,
              LogField::Value(LogField::Int{std::numeric_limits<std::int64_t>::max()}));
    EXPECT_EQ(LogField::integer("n", std::numeric_limits<std::int64_t>::min()).value,
              LogField::Value(LogField::Int{std::numeric_limits<std::int64_t>::min()}));
    EXPECT_EQ(LogField::integer("n", std::int8_t{-5}).value, LogField::Value(LogField::Int{-5}));
    EXPECT_EQ(LogField::integer("n", 7u).key, "n");
}

TEST(LogFieldTest, EachMakerHoldsItsValue)
{
    EXPECT_EQ(LogField::dec("ratio", 0.5), (LogField{"ratio", LogField::Dec{0.5}}));
    EXPECT_EQ(LogField::boolean("ok", true), (LogField{"ok", LogField::Bool{true}}));
    EXPECT_EQ(LogField::word("why", "no-room"), (LogField{"why", LogField::Word{"no-room"}}));
    EXPECT_EQ(LogField::word("why", Outcome::noRoom), (LogField{"why", LogField::Word{"no-room"}}));
    EXPECT_EQ(LogField::word("why", Outcome::forgotten).value, LogField::Value(LogField::Word{""}))
        << "a value left out of its table gives a word every rule refuses";

    const QUuid id = QUuid::fromString(QStringLiteral("{6f1c2a4e-0b9d-4c3e-8a7f-1e2d3c4b5a69}"));
    // The reference is upper case without braces, unlike the lower-case, braced form QUuid prints
    // by default.
    EXPECT_EQ(LogField::ref("task", id).value,
              LogField::Value(LogField::Ref{"6F1C2A4E-0B9D-4C3E-8A7F-1E2D3C4B5A69"}));
    EXPECT_EQ(LogField::ref("n", 42).value, LogField::Value(LogField::Ref{"42"}));
    EXPECT_EQ(LogField::ref("r", "remote-a").value, LogField::Value(LogField::Ref{"remote-a"}));
    // Text from Qt is stored as UTF-8, so U+00FC becomes the two bytes c3 bc.
    EXPECT_EQ(LogField::ref("r", QStringLiteral("B\u00fccher")).value,
              LogField::Value(LogField::Ref{"B\xc3\xbc"
                                            "cher"}));
}

TEST(LogFieldTest, ServerFieldsAreNormalisedOrRefused)
{
    const std::optional<LogField> field = LogField::server("Files.Example.COM", 443);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->key, "server");
    EXPECT_EQ(field->value, LogField::Value(LogField::Server{"files.example.com:443"}));
    // An IPv6 address gets brackets even without a port, which keeps its colons apart from the one
    // before a port.
    EXPECT_EQ(LogField::server("::1", std::nullopt)->value, LogField::Value(LogField::Server{"[::1]"}));
    // Ports run from 1 to 65535; a port outside that refuses the whole field instead of being
    // dropped.
    EXPECT_EQ(LogField::server("host", 0), std::nullopt);
    EXPECT_EQ(LogField::server("host", 70000), std::nullopt);
    EXPECT_EQ(LogField::server("/home/jane", std::nullopt), std::nullopt);
}
