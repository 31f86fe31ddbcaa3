/*
 * Checks which names in a folder need help to be told apart. NameTwins::middles works on a plain
 * list of names and gives, by index, the differing middle of long names whose beginnings and ends
 * agree. NameTwins::spelledTwoWays gives the indexes of names that are the same text in different
 * Unicode forms. NameNotes runs both over the entries of a listing and keys the results by entry
 * id, directly or off the main thread.
 */
#include "RcloneKit/Listing/NameTwins.h"
#include "support/RunTask.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace RcloneKit;

namespace {
const QString ellipsis = QStringLiteral("\u2026");
// Builds an expected middle with an ellipsis on each side where something was left out; `before`
// or `after` is false when the cut reaches that end of the name.
QString cut(const char* middle, bool before = true, bool after = true)
{
    return (before ? ellipsis : QString()) + QString::fromUtf8(middle) + (after ? ellipsis : QString());
}
} // namespace

TEST(NameTwins, MiddlesOfLookAlikes)
{
    // `middles` is keyed by position in `names`. A position that is absent means the name needs no
    // note, so an empty hash says that nothing in the list looks alike.
    struct Case {
        const char* what;
        QStringList names;
        QHash<qsizetype, QString> middles;
    };
    // Two cases pin the limit: twelve equal characters at each end with one differing between them
    // make 25 and look alike, while 24 do not. The cut widens to the nearest separators, so
    // "summer" and "winter" are shown whole although both end in "er", and so is "000001" although
    // only its last digit differs. Without a separator the whole name is given, with no ellipsis.
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"one long name", {"holiday photos 2023 summer trip to the coast.zip"}, {}},
        {"words between blanks",
         {"holiday photos 2023 summer trip to the coast.zip",
          "holiday photos 2023 winter trip to the coast.zip"},
         {{0, cut("summer")}, {1, cut("winter")}}},
        {"a name twice is told apart from the third",
         {"report_version12_final_copy.txt", "report_version13_final_copy.txt",
          "report_version12_final_copy.txt"},
         {{0, cut("version12")}, {1, cut("version13")}, {2, cut("version12")}}},
        {"camera numbers",
         {"IMG_20240101_000001_backup_copy.jpg", "IMG_20240101_000002_backup_copy.jpg",
          "IMG_20240101_000003_backup_copy.jpg"},
         {{0, cut("000001")}, {1, cut("000002")}, {2, cut("000003")}}},
        {"no separator gives the whole name",
         {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmNopqrstuvwxyz"},
         {{0, "abcdefghijklmnopqrstuvwxyz"}, {1, "abcdefghijklmNopqrstuvwxyz"}}},
        {"ends that differ already",
         {"Project Alpha final report A.pdf", "Project Alpha final report B.pdf"},
         {}},
        {"short names", {"short.txt", "short2.txt"}, {}},
        {"25 characters differing in the 13th",
         {"aaaaaaaaaaaaXbbbbbbbbbbbb", "aaaaaaaaaaaaYbbbbbbbbbbbb"},
         {{0, "aaaaaaaaaaaaXbbbbbbbbbbbb"}, {1, "aaaaaaaaaaaaYbbbbbbbbbbbb"}}},
        {"24 characters never look alike", {"aaaaaaaaaaaaXbbbbbbbbbbb", "aaaaaaaaaaaaYbbbbbbbbbbb"}, {}},
        {"a name listed twice alone",
         {"the same long name for a file.mov", "the same long name for a file.mov"},
         {}},
        {"a cut starting right after a separator keeps that start",
         {"holiday_shoot_2023_A_final_grade.mov", "holiday_shoot_2023_B_final_grade.mov"},
         {{0, cut("A")}, {1, cut("B")}}},
        {"a cut reaching the start has no leading ellipsis",
         {"commonprefixXYZ_and_the_same_suffix.mov", "commonprefixABC_and_the_same_suffix.mov"},
         {{0, cut("commonprefixXYZ", false)}, {1, cut("commonprefixABC", false)}}},
        {"a cut reaching the end has no trailing ellipsis",
         {"clip_2024_shot_Aabcdefghijklmn", "clip_2024_shot_Babcdefghijklmn"},
         {{0, cut("Aabcdefghijklmn", true, false)}, {1, cut("Babcdefghijklmn", true, false)}}},
        {"characters, not code units, compared in NFC",
         {QString::fromUtf8("Cafe\u0301 \U0001F600 interview take one of the final cut.mov"),
          QString::fromUtf8("Caf\u00e9 \U0001F600 interview take two of the final cut.mov")},
         {{0, cut("one")}, {1, cut("two")}}},
    };
    // The whole hash is compared, so a note too many fails as well as one that is absent or wrong.
    for (const Case& c : cases)
        EXPECT_EQ(NameTwins::middles(c.names), c.middles) << c.what;
}

TEST(NameTwins, NamesSpelledTwoWays)
{
    const QString composed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    // Both spellings show as "Café" but differ in code points, so positions 0 and 2 are reported.
    // An exact repeat is not enough, as the next check shows, but once a second spelling is
    // present every copy is included, as in {0, 1, 2}.
    EXPECT_EQ(NameTwins::spelledTwoWays({composed, "other", decomposed}), (QSet<qsizetype>{0, 2}));
    EXPECT_TRUE(NameTwins::spelledTwoWays({composed, composed}).isEmpty());
    EXPECT_TRUE(NameTwins::spelledTwoWays({}).isEmpty());
    EXPECT_EQ(NameTwins::spelledTwoWays({composed, composed, decomposed}), (QSet<qsizetype>{0, 1, 2}));

    // Long twins spelled two ways are one name as text, so they tell nothing apart from each other.
    const QString longComposed = QString::fromUtf8("R\u00e9sum\u00e9 of the whole long season.pdf");
    const QString longDecomposed = longComposed.normalized(QString::NormalizationForm_D);
    // Confirms that the two strings really differ in code points; otherwise the checks below would
    // be comparing a name with itself.
    ASSERT_NE(longComposed, longDecomposed);
    EXPECT_TRUE(NameTwins::middles({longComposed, longDecomposed}).isEmpty());
    EXPECT_EQ(NameTwins::spelledTwoWays({longComposed, longDecomposed}), (QSet<qsizetype>{0, 1}));
}

TEST(NameNotes, KeyedByEntryIdAndBuiltOffTheMainThread)
{
    const RemoteLocation folder(QStringLiteral("work"), QStringLiteral("shots"));
    const QList<RemoteEntry> entries{
        RemoteEntry({}, folder.child(QStringLiteral("IMG_20240101_000001_backup_copy.jpg")), false, 10),
        RemoteEntry({}, folder.child(QStringLiteral("IMG_20240101_000002_backup_copy.jpg")), false, 10),
        RemoteEntry({}, folder.child(QString::fromUtf8("Caf\u00e9")), false),
        RemoteEntry(QStringLiteral("shots/Café\u00001"), folder.child(QString::fromUtf8("Cafe\u0301")),
                    false),
    };
    const NameNotes notes(entries);
    EXPECT_EQ(notes.middles,
              (QHash<QString, QString>{{"shots/IMG_20240101_000001_backup_copy.jpg", cut("000001")},
                                       {"shots/IMG_20240101_000002_backup_copy.jpg", cut("000002")}}));
    // Both spellings are noted under their own ids, which differ although the names read the same;
    // keyed by the visible name, the two could be confused.
    EXPECT_EQ(notes.twoWays, (QSet<QString>{entries[2].id, entries[3].id}));
    EXPECT_EQ(FerrowTest::runTask(NameNotes::offMain(entries)), notes);
    // An empty folder gives the same notes as none at all.
    EXPECT_EQ(NameNotes(), NameNotes(QList<RemoteEntry>{}));
}
