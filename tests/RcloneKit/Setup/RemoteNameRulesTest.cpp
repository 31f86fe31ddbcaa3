/*
 * Checks the rules for remote names and labels through plain function calls, without running
 * rclone. Each test walks a table of inputs and expected answers and prints the input of a row
 * that fails. The feature sets below stand for rclone versions with different alphabets; the
 * problem and free-name tables share them, and generated names go back through the same checker.
 */
#include "RcloneKit/Setup/RemoteNameRules.h"
#include "RcloneKit/Setup/SetupCommands.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>
#include <optional>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using P = RemoteNameRules::Problem;

namespace {

// The rows below tell these sets apart: "Übung 2" is refused by oldest alone, "a+b@c" by oldest
// and unicodeOnly, and newest takes both.
const RcloneFeatures oldest = RcloneFeatures::of(u"1.60.1-DEV"_s);
const RcloneFeatures unicodeOnly = RcloneFeatures::of(u"1.61.0"_s);
const RcloneFeatures newest = RcloneFeatures::newest();

// Gives a failed comparison a readable word to print. No problem becomes "none", so an expected
// std::nullopt compares like any other result.
std::string shown(std::optional<P> p)
{
    return p ? RcloneKit::word(*p).toStdString() : std::string("none");
}

} // namespace

// One row per rule, each judged on the three alphabets rclone has had.
TEST(RemoteNameRules, ProblemsFollowTheAlphabetOfTheRcloneInUse)
{
    // workingCopy lifts the ban on the reserved prefix, but not the check against existing:
    // reservedAbc passes with it until that name is listed, then is taken.
    struct Row {
        QString name;
        QStringList existing;
        bool workingCopy;
        std::optional<P> onOldest, onUnicode, onNewest;
    };
    const QString reservedAbc = RemoteNameRules::reservedPrefix() + u"abc"_s;
    const std::optional<P> none;
    // Rows that break two rules fix which is reported: three blanks give badStart, not badEnd, and
    // a listed reserved name gives reserved before taken. Case is ignored for taken but counts for
    // the reserved prefix.
    const Row rows[] = {
        {u""_s, {}, false, P::empty, P::empty, P::empty},
        {u"   "_s, {}, false, P::badStart, P::badStart, P::badStart},
        {QString(61, u'a'), {}, false, P::tooLong, P::tooLong, P::tooLong},
        // Length is judged before the characters.
        {QString(59, u'a') + u"/b"_s, {}, false, P::tooLong, P::tooLong, P::tooLong},
        {QString(60, u'a'), {}, false, none, none, none},
        {u"a/b"_s, {}, false, P::badCharacter, P::badCharacter, P::badCharacter},
        {u"plain_name-1.x y"_s, {}, false, none, none, none},
        {u"Übung 2"_s, {}, false, P::badCharacter, none, none},
        {u"Фото"_s, {}, false, P::badCharacter, none, none},
        // A letter with a combining mark is two code points; rclone refuses the mark.
        {u"U\u0308bung"_s, {}, false, P::badCharacter, P::badCharacter, P::badCharacter},
        {u"a+b@c"_s, {}, false, P::badCharacter, P::badCharacter, none},
        {u"photos \U0001F600"_s, {}, false, P::badCharacter, P::badCharacter, P::badCharacter},
        {u"-a"_s, {}, false, P::badStart, P::badStart, P::badStart},
        {u" a"_s, {}, false, P::badStart, P::badStart, P::badStart},
        {u"a "_s, {}, false, P::badEnd, P::badEnd, P::badEnd},
        {reservedAbc, {}, false, P::reserved, P::reserved, P::reserved},
        {reservedAbc, {}, true, none, none, none},
        {u"Ferrow-switch-abc"_s, {}, false, none, none, none},
        {u"Drive"_s, {u"drive"_s}, false, P::taken, P::taken, P::taken},
        {reservedAbc, {reservedAbc}, false, P::reserved, P::reserved, P::reserved},
        {reservedAbc, {reservedAbc}, true, P::taken, P::taken, P::taken},
    };
    for (const Row& row : rows) {
        const std::string at = row.name.toStdString();
        EXPECT_EQ(shown(RemoteNameRules::problem(row.name, row.existing, row.workingCopy, oldest)),
                  shown(row.onOldest))
            << at;
        EXPECT_EQ(shown(RemoteNameRules::problem(row.name, row.existing, row.workingCopy, unicodeOnly)),
                  shown(row.onUnicode))
            << at;
        EXPECT_EQ(shown(RemoteNameRules::problem(row.name, row.existing, row.workingCopy, newest)),
                  shown(row.onNewest))
            << at;
    }
}

// Labels are looser than names: slashes and colons pass. Outer blanks do not count, so 2 + 60 + 2
// characters are accepted.
TEST(RemoteNameRules, LabelsAreJudgedTrimmed)
{
    const struct {
        QString label;
        std::optional<P> expected;
    } rows[] = {
        {u"   "_s, P::empty},
        {u"\t"_s, P::empty},
        {u"  "_s + QString(60, u'x') + u"  "_s, std::nullopt},
        {QString(61, u'x'), P::tooLong},
        {u"a/b: ü"_s, std::nullopt},
        // Sixty characters a person sees, though more code points.
        {QString(60, u'e').replace(u'e', u"e\u0301"_s), std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(shown(RemoteNameRules::labelProblem(row.label)), shown(row.expected))
            << row.label.toStdString();
}

// A whole number would be read as a menu choice, even with a sign or outer blanks; twenty nines,
// too large for a 64-bit integer, pass. A line feed would end the answer early. The empty name
// passes here and is left to problem().
TEST(RemoteNameRules, TheMenuCannotTakeWholeNumbersOrLineFeeds)
{
    const struct {
        QString name;
        bool canName;
    } rows[] = {
        {u"12"_s, false}, {u" 12 "_s, false}, {u"+7"_s, false}, {u"-0"_s, false},          {u"1.5"_s, true},
        {u"12a"_s, true}, {u""_s, true},      {u"+"_s, true},   {QString(20, u'9'), true}, {u"a\nb"_s, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SetupCommands::menuCanName(row.name), row.canName) << row.name.toStdString();
}

TEST(RemoteNameRules, FreeNamesPassTheRulesOfTheirRclone)
{
    const QString long70(70, u'w');
    // "Work" becomes "Work 3" because "work" takes it in another case and "Work 2" is listed. The
    // long seed is cut to 56 characters, which leaves four of the sixty for a suffix such as " 2".
    // On oldest, "Ü" folds to "U", but "Ø" has no decomposition and is dropped.
    const struct {
        QString seed;
        QStringList existing;
        RcloneFeatures features;
        QString expected;
    } rows[] = {
        {u"My Drive!"_s, {}, newest, u"My Drive"_s},
        {u"--Photos"_s, {}, newest, u"Photos"_s},
        {u"2024"_s, {}, newest, u"Remote 2024"_s},
        {u"%%%"_s, {}, newest, u"Remote"_s},
        {u"     "_s, {}, newest, u"Remote"_s},
        {u"Work"_s, {u"work"_s, u"Work 2"_s}, newest, u"Work 3"_s},
        {RemoteNameRules::reservedPrefix() + u"x"_s,
         {},
         newest,
         u"Remote "_s + RemoteNameRules::reservedPrefix() + u"x"_s},
        {long70, {long70.left(56)}, newest, long70.left(56) + u" 2"_s},
        {u"Übung @home"_s, {}, newest, u"Übung @home"_s},
        // Older rclone: accents folded, "+" "@" and other scripts dropped.
        {u"Übung @home"_s, {}, oldest, u"Ubung home"_s},
        {u"Crème brûlée+"_s, {}, unicodeOnly, u"Crème brûlée"_s},
        {u"Crème brûlée+"_s, {}, oldest, u"Creme brulee"_s},
        {u"Фото 5"_s, {}, oldest, u"Remote 5"_s},
        {u"Ølberg"_s, {}, oldest, u"lberg"_s},
    };
    for (const auto& row : rows) {
        const QString got = RemoteNameRules::freeName(row.seed, row.existing, row.features);
        EXPECT_EQ(got, row.expected) << row.seed.toStdString();
        // Whatever the expected text says, the result must pass the checker for the same rclone,
        // with workingCopy false so that a reserved name would fail too.
        EXPECT_FALSE(RemoteNameRules::problem(got, row.existing, false, row.features)) << got.toStdString();
    }
}
