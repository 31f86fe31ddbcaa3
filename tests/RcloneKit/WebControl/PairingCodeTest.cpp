#include "RcloneKit/WebControl/PairingCode.h"

#include <QRegularExpression>
#include <array>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

SecureRandom::Source bytesOf(std::array<unsigned, 8> values)
{
    return [values](std::span<std::byte> out) {
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = std::byte(values[i % values.size()]);
        return true;
    };
}

std::string print(const std::optional<QString>& text)
{
    return text ? text->toStdString() : "(none)";
}

} // namespace

TEST(PairingCode, EachByteChoosesItsCharacterModulo32)
{
    struct Row {
        std::array<unsigned, 8> bytes;
        const char* code;
    };
    const Row rows[] = {
        {{0, 1, 2, 3, 4, 5, 6, 7}, "ABCDEFGH"},
        // I and O are skipped; the digits begin at 24.
        {{8, 12, 13, 23, 24, 25, 30, 31}, "JNPZ2389"},
        // 32, 64, … wrap to the start; 255 is the last character.
        {{32, 64, 224, 255, 33, 63, 128, 159}, "AAA9B9A9"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PairingCode::make(bytesOf(row.bytes)), QString::fromLatin1(row.code));
}

TEST(PairingCode, IsAlwaysEightCharactersOfTheAlphabetEvenWhenTheSecureSourceFails)
{
    static const QRegularExpression code(u"^[ABCDEFGHJKLMNPQRSTUVWXYZ2-9]{8}$"_s);
    int asked = 0;
    const SecureRandom::Source failing = [&](std::span<std::byte>) {
        ++asked;
        return false;
    };
    for (int i = 0; i < 50; ++i) {
        for (const QString& made : {PairingCode::make(), PairingCode::make(failing)})
            EXPECT_TRUE(code.match(made).hasMatch()) << made.toStdString();
    }
    EXPECT_EQ(asked, 50);
    EXPECT_EQ(PairingCode::alphabet.size(), 32);
    EXPECT_EQ(PairingCode::length, 8);
}

TEST(PairingCode, ShownAsTwoGroupsOfFourOnlyWhenEightCharactersLong)
{
    const std::pair<QString, QString> rows[] = {
        {u"ABCDEF23"_s, u"ABCD-EF23"_s},
        {u"ABCDEFGH"_s, u"ABCD-EFGH"_s},
        {u"ABC"_s, u"ABC"_s},
        {u""_s, u""_s},
        {u"ABCDEFGHJ"_s, u"ABCDEFGHJ"_s},
        // Eight characters as a person counts them, one of them with a combining mark: not split inside it.
        {u"ABCE\u0301FGHJ"_s, u"ABCE\u0301-FGHJ"_s},
    };
    for (const auto& [code, shown] : rows)
        EXPECT_EQ(PairingCode::shown(code), shown) << code.toStdString();
}

TEST(PairingCode, NormalisedFromWhatTheUserTyped)
{
    const std::pair<QString, std::optional<QString>> rows[] = {
        {u"abcd-ef23"_s, u"ABCDEF23"_s},
        {u"  ABCD EF23 "_s, u"ABCDEF23"_s},
        {u"abcd efgh"_s, u"ABCDEFGH"_s},
        {u"a-b-c-d\te\nf\u00a0g\u3000h"_s, u"ABCDEFGH"_s},
        {u"ABCDEFGH"_s, u"ABCDEFGH"_s},
        // Seven once the dash is gone, nine, and nothing at all.
        {u"ABCD-EFG"_s, std::nullopt},
        {u"ABCD-EFGHJ"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u" - "_s, std::nullopt},
        // The look-alikes are not in the alphabet, whatever their case.
        {u"ABCD-EFGO"_s, std::nullopt},
        {u"ABCD-EFG1"_s, std::nullopt},
        {u"abcd-efgi"_s, std::nullopt},
        {u"ABCD-EFG0"_s, std::nullopt},
        {u"ABCD_EFGH"_s, std::nullopt},
        // A letter outside ASCII is not one of the code's, even where it looks like one.
        {u"ABCD-EFG\u0410"_s, std::nullopt},
    };
    for (const auto& [typed, code] : rows)
        EXPECT_EQ(PairingCode::normalised(typed), code)
            << typed.toStdString() << " gave " << print(PairingCode::normalised(typed));
}

TEST(PairingCode, WhatIsShownNormalisesBackToTheCode)
{
    for (int i = 0; i < 100; ++i) {
        const QString code = PairingCode::make();
        EXPECT_EQ(PairingCode::normalised(PairingCode::shown(code)), code);
        EXPECT_EQ(PairingCode::normalised(PairingCode::shown(code).toLower()), code);
    }
}
