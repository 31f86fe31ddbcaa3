// The snapshot switches as a person types them: sizes and scales that read, that half read and that do
// not, a switch given twice or last, and a switch's value that looks like another switch.

#include "Ferrow/Snapshots/Snapshot.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

QStringList line(const QString& text)
{
    QStringList words{u"ferrow"_s};
    words += text.split(u' ', Qt::SkipEmptyParts);
    return words;
}

} // namespace

TEST(SnapshotSwitches, SizesReadAsTheirNumbers)
{
    struct Row {
        const char* size;
        QSizeF expected;
    };
    for (const Row& row : {Row{"800", {800, 780}}, Row{"x600", {600, 780}}, Row{"800x", {800, 780}},
                           Row{"800xx600", {800, 600}}, Row{"800xabc", {800, 780}}, Row{"abc", {1180, 780}},
                           Row{"800x600x400", {800, 600}}, Row{"800X600", {1180, 780}}, Row{"0x-5", {0, -5}},
                           Row{"1280.5x800", {1280.5, 800}}}) {
        const auto switches = Snapshot::read(line(u"--shot a.png --size "_s + QString::fromLatin1(row.size)));
        EXPECT_EQ(switches.size, row.expected) << row.size;
    }
    EXPECT_EQ(Snapshot::read(line(u"--shot"_s)).size, QSizeF(1180, 780)) << "no --size";
    EXPECT_EQ(Snapshot::read(line(u"--shot a.png --size"_s)).size, QSizeF(1180, 780)) << "--size last";
}

TEST(SnapshotSwitches, OnlyExactlyTwoTakesTheWindowRoad)
{
    struct Row {
        const char* scale;
        double expected;
        bool windowRoad;
    };
    for (const Row& row :
         {Row{"1", 1, false}, Row{"2", 2, true}, Row{"2.0", 2, true}, Row{"02", 2, true}, Row{"3", 3, false},
          Row{"2.5", 2.5, false}, Row{"two", 2, true}, Row{"", 2, true}}) {
        QStringList words = line(u"--shot a.png --scale"_s);
        if (*row.scale)
            words.append(QString::fromLatin1(row.scale));
        const auto switches = Snapshot::read(words);
        EXPECT_EQ(switches.scale, row.expected) << row.scale;
        EXPECT_EQ(switches.windowRoad(), row.windowRoad) << row.scale;
    }
}

TEST(SnapshotSwitches, TheFirstOfARepeatedSwitchCountsAndValuesAreTakenAsTheyAre)
{
    const auto plain = Snapshot::read(line(u"--shot"_s));
    EXPECT_EQ(plain.output, u"shot.png"_s) << "--shot last";
    EXPECT_EQ(plain.scene, u"main"_s);
    EXPECT_EQ(plain.tip, std::nullopt);
    EXPECT_FALSE(plain.brief);

    const auto twice = Snapshot::read(line(u"--shot one.png --scene unfold --shot two.png --scene main"_s));
    EXPECT_EQ(twice.output, u"one.png"_s);
    EXPECT_EQ(twice.scene, u"unfold"_s);

    const auto tip = Snapshot::read(line(u"--shot a.png --tip --brief"_s));
    EXPECT_EQ(tip.tip, u"--brief"_s) << "the value after --tip is taken even when it looks like a switch";
    EXPECT_TRUE(tip.brief) << "--brief is looked for among every argument";

    // A picture is never named after a switch of the renderer's: the path was left out.
    for (const QString& missing :
         {u"--shot --scene unfold"_s, u"--shot --size 800x600"_s, u"--shot --brief"_s}) {
        const auto read = Snapshot::read(line(missing));
        EXPECT_EQ(read.output, u"shot.png"_s) << missing.toStdString();
    }
    EXPECT_EQ(Snapshot::read(line(u"--shot --scene unfold"_s)).scene, u"unfold"_s);
    EXPECT_EQ(Snapshot::read(line(u"--shot --help"_s)).output, u"--help"_s) << "any other value is taken";

    EXPECT_EQ(Snapshot::value(u"--scene"_s, line(u"stray --scene"_s)), std::nullopt);
    EXPECT_EQ(Snapshot::value(u"--scene"_s, line(u"stray words --scene Main"_s)), u"Main"_s);
}
