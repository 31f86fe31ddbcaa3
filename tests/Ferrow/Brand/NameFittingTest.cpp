/*
 * Checks how names and labels are fitted into little room: where a name may wrap, which middle
 * part tells look-alike names apart, when a cut name shows that middle, and how many lines a text
 * gets. The wrapping and middle tests compare plain strings, while the later ones also draw
 * widgets through FerrowTest::picture and read back which texts were cut or did not fit. The lists
 * NameMiddles keeps are shared by the whole process, so the test that counts them first brings the
 * store to a known state.
 */
#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/CutName.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "support/pictures/Picture.h"

#include <gtest/gtest.h>

using namespace Ferrow;

TEST(NameWrap, BreakChancesAfterSeparatorsAndBeforeCaseChanges)
{
    // U+200B is the zero-width space: it draws nothing but lets a line wrap there. In
    // "myRemote_backup2Drive" it goes before the R that follows a small letter, after the
    // underscore, and before the D that follows a digit. "ABC" has no such change of case, and the
    // hyphen that ends "name-" has nothing after it to wrap.
    const QChar zw(0x200B);
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("myRemote_backup2Drive"), QStringLiteral("my") + zw + QStringLiteral("Remote_") + zw +
                                                      QStringLiteral("backup2") + zw +
                                                      QStringLiteral("Drive")},
        {QStringLiteral("ABC"), QStringLiteral("ABC")},
        {QStringLiteral("name-"), QStringLiteral("name-")},
        {QStringLiteral("a.b"), QStringLiteral("a.") + zw + QStringLiteral("b")},
        {QString(), QString()},
    };
    for (const auto& [name, broken] : rows) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(NameWrap::breakable(name), broken);
    }
    // The rows above try only the underscore, the hyphen and the dot, so this count is what
    // notices a separator being added or dropped.
    EXPECT_EQ(NameWrap::separators().size(), 8);
}

TEST(NameMiddles, LookAlikesGetTheMiddleThatTellsThemApart)
{
    using Map = QHash<QString, QString>;
    const QChar e(0x2026);
    struct Row {
        const char* rule;
        QStringList names;
        Map middles;
    };
    // The first list shows why a middle can span several words: its first two names differ in the
    // day and its first and third in the month, so each gets both, as in "01_15". An ellipsis
    // stands only where text is left out, so the hyphenated names, whose middle starts at the
    // first letter, have one at the end alone. A name without a middle is missing from the map
    // rather than mapped to an empty string.
    const Row rows[] = {
        {"dates that differ in the middle",
         {QStringLiteral("report_2024_01_15_backup_server_east.tar"),
          QStringLiteral("report_2024_01_16_backup_server_east.tar"),
          QStringLiteral("report_2024_02_15_backup_server_east.tar")},
         {{QStringLiteral("report_2024_01_15_backup_server_east.tar"), e + QStringLiteral("01_15") + e},
          {QStringLiteral("report_2024_01_16_backup_server_east.tar"), e + QStringLiteral("01_16") + e},
          {QStringLiteral("report_2024_02_15_backup_server_east.tar"), e + QStringLiteral("02_15") + e}}},
        {"words between spaces, and a name alike to none",
         {QStringLiteral("Holiday photos 2023 summer trip batch 01.zip"),
          QStringLiteral("Holiday photos 2023 winter trip batch 01.zip"), QStringLiteral("notes.txt")},
         {{QStringLiteral("Holiday photos 2023 summer trip batch 01.zip"), e + QStringLiteral("summer") + e},
          {QStringLiteral("Holiday photos 2023 winter trip batch 01.zip"),
           e + QStringLiteral("winter") + e}}},
        {"hyphens are no word separators",
         {QStringLiteral("Project-Plan-Version-Alpha-Final-Copy.docx"),
          QStringLiteral("Project-Plan-Version-Beta-Final-Copy.docx")},
         {{QStringLiteral("Project-Plan-Version-Alpha-Final-Copy.docx"),
           QStringLiteral("Project-Plan-Version-Alpha-Final-Copy") + e},
          {QStringLiteral("Project-Plan-Version-Beta-Final-Copy.docx"),
           QStringLiteral("Project-Plan-Version-Beta-Final-Copy") + e}}},
        {"short names never", {QStringLiteral("a_2024_01.txt"), QStringLiteral("a_2024_02.txt")}, {}},
        {"the same long name twice",
         {QStringLiteral("report_2024_01_15_backup_server_east.tar"),
          QStringLiteral("report_2024_01_15_backup_server_east.tar")},
         {}},
        {"one name", {QStringLiteral("report_2024_01_15_backup_server_east.tar")}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(NameMiddles::of(row.names), row.middles);
    }
    // These names differ only in one number, so they are look-alikes just as in the first row
    // above; a list this long still gets no middles at all.
    QStringList many;
    for (int i = 0; i < 5001; ++i)
        many.append(QStringLiteral("report_2024_01_%1_backup_server_east.tar").arg(i));
    EXPECT_TRUE(NameMiddles::of(many).isEmpty());
}

TEST(NameMiddles, KeepsTheLast32ListsAndStartsAfreshOnThe33rd)
{
    // Fill the store with lists of its own, so that earlier tests' lists do not count.
    for (int i = 0; NameMiddles::keptCount() != NameMiddles::kKept; ++i) {
        // Stops the loop with a failure if the count never reaches kKept, instead of letting it
        // run for ever.
        ASSERT_LT(i, 100);
        NameMiddles::of({QStringLiteral("fill %1").arg(i), QStringLiteral("other")});
    }
    const QStringList list = {QStringLiteral("a"), QStringLiteral("b")};
    NameMiddles::of(list);
    // The store was full, so this new list empties it and is then kept alone: the count is 1, not
    // one more than kKept.
    EXPECT_EQ(NameMiddles::keptCount(), 1);
    NameMiddles::of(list);
    EXPECT_EQ(NameMiddles::keptCount(), 1);
    // The same names in another order are another list.
    NameMiddles::of({QStringLiteral("b"), QStringLiteral("a")});
    EXPECT_EQ(NameMiddles::keptCount(), 2);
}

TEST(CutName, TheMiddleShowsOnlyWhenTheNameIsCut)
{
    const QFont font = Fonts::face(Fonts::Face::latoBold, 15);
    const QFont small = Fonts::face(Fonts::Face::latoRegular, 13);
    const QString longName = QStringLiteral("report_2024_01_15_backup_server_east.tar");
    const QString middle = QStringLiteral("…01_15…");

    // The middle is handed over here too, so a false answer shows that the room for the name
    // decides and not the lack of a middle.
    CutName shortName(QStringLiteral("notes.txt"), middle, font, Palette::text(), small);
    shortName.resize(300, shortName.sizeHint().height());
    FerrowTest::picture(shortName, QStringLiteral("short"));
    EXPECT_FALSE(shortName.showsMiddle());

    // The opposite case: the name is cut at 120 wide, but there is no middle to show. The picture
    // reports a cut text by its full wording, not by the shortened one on screen.
    CutName noMiddle(longName, std::nullopt, font, Palette::text(), small);
    noMiddle.resize(120, noMiddle.sizeHint().height());
    const auto cut = FerrowTest::picture(noMiddle, QStringLiteral("no-middle"));
    EXPECT_FALSE(noMiddle.showsMiddle());
    EXPECT_EQ(cut.cutTexts(), QStringList{longName});
    EXPECT_EQ(FerrowTest::faults(cut, noMiddle), QStringList());

    CutName narrow(longName, middle, font, Palette::text(), small);
    narrow.resize(140, 40);
    const auto both = FerrowTest::picture(narrow, QStringLiteral("narrow"), 2);
    EXPECT_TRUE(narrow.showsMiddle());
    EXPECT_EQ(FerrowTest::faults(both, narrow), QStringList());
}

TEST(LineFit, EachFitHasItsLinesAndCut)
{
    EXPECT_EQ(fitRule(LineFit::sentence).maxLines, 2);
    EXPECT_EQ(fitRule(LineFit::sentence).cut, Cut::end);
    EXPECT_EQ(fitRule(LineFit::path).maxLines, 1);
    EXPECT_EQ(fitRule(LineFit::path).cut, Cut::middle);
    EXPECT_EQ(fitRule(LineFit::stall).maxLines, 3);
    EXPECT_EQ(fitRule(LineFit::stall).cut, Cut::end);

    // Long enough to need more than three lines at 150 wide, so the heights measured below come
    // from the limit of each fit and not from the end of the text.
    const QString words =
        QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen "
                       "fourteen fifteen sixteen seventeen eighteen nineteen twenty");
    const QFont font = Fonts::face(Fonts::Face::latoRegular, 15);
    // Line spacing counts only between lines: two lines take one font height plus one spacing,
    // three lines one height plus two. The tolerance of 1 leaves room for rounding to whole
    // pixels.
    const qreal line = QFontMetricsF(font).lineSpacing();
    for (const auto& [fit, lines] : {std::pair{LineFit::sentence, 2}, std::pair{LineFit::stall, 3}}) {
        BrandLabel label(words, BrandLabel::fitted(font, Palette::text(), fit));
        EXPECT_NEAR(label.heightForWidth(150), QFontMetricsF(font).height() + (lines - 1) * line, 1);
    }
    // A text that may not be cut and does not fit is a fault the picture checks find.
    BrandLabel tight(QStringLiteral("This never fits"), {font, Palette::text(), 1, Cut::none});
    tight.resize(40, 20);
    EXPECT_EQ(FerrowTest::picture(tight, QStringLiteral("tight")).textsThatDoNotFit().size(), 1);
}
