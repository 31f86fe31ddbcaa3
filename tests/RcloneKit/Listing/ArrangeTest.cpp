#include "RcloneKit/Listing/Arrange.h"
#include "support/RunTask.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <numeric>

using namespace RcloneKit;

namespace {

const RemoteLocation folder(QStringLiteral("work"), QStringLiteral("f"));

RemoteEntry file(const QString& name, std::optional<qint64> size = {}, std::optional<QDateTime> modified = {})
{
    return RemoteEntry({}, folder.child(name), false, size, modified);
}
RemoteEntry dir(const QString& name, std::optional<QDateTime> modified = {})
{
    return RemoteEntry({}, folder.child(name), true, std::nullopt, modified);
}
QString u8(const char* text)
{
    return QString::fromUtf8(text);
}
QDateTime day(int d)
{
    return QDateTime(QDate(2024, 5, d), QTime(12, 0), QTimeZone::utc());
}

QStringList names(const QList<RemoteEntry>& entries)
{
    QStringList out;
    for (const RemoteEntry& e : entries)
        out.append(e.name());
    return out;
}
QStringList ids(const QList<RemoteEntry>& entries)
{
    QStringList out;
    for (const RemoteEntry& e : entries)
        out.append(e.id);
    return out;
}

const QString report1 = QStringLiteral("!UPLOAD FINISHED REPORT 2024-05-01 101500.txt");
const QString report2 = QStringLiteral("!UPLOAD FINISHED REPORT 2024-05-02 090000.txt");

class ArrangeInEveryLocale : public ::testing::TestWithParam<int> {
protected:
    NaturalOrder order() const
    {
        switch (GetParam()) {
        case 0:
            return NaturalOrder(QLocale::c());
        case 1:
            return NaturalOrder(QLocale(QLocale::English, QLocale::UnitedStates));
        default:
            return NaturalOrder::digitRunsOnly();
        }
    }
    QStringList arranged(const QList<RemoteEntry>& listed, EntrySort sort, const QString& filter = {},
                         const ListFacts& facts = {}) const
    {
        return names(Arrange::entries(listed, sort, filter, facts, order()));
    }
};

} // namespace

TEST_P(ArrangeInEveryLocale, ReportsThenFoldersThenFilesUnderEverySort)
{
    const QList<RemoteEntry> listed{
        file("b.mov", 5, day(3)),
        file(report1, 100, day(1)),
        dir("Zeta"),
        file(QStringLiteral("!upload finished report 2024-05-03.txt"), 1, day(2)),
        dir(QStringLiteral("!UPLOAD FINISHED REPORT folder")),
        file(report2, 50, day(2)),
        dir("alpha"),
        file("a.txt", 7, day(4)),
    };
    const ListFacts facts{{}, {{"/", "Folder"}, {"mov", "Movie"}, {"txt", "Plain Text"}}};
    for (SortKey key : allSortKeys())
        for (bool ascending : {true, false}) {
            const QStringList got = arranged(listed, {key, ascending}, {}, facts);
            ASSERT_EQ(got.size(), 8);
            EXPECT_EQ(got.mid(0, 2), (QStringList{report2, report1})) << word(key).toStdString() << ascending;
            EXPECT_TRUE(QSet<QString>(got.begin() + 2, got.begin() + 5) ==
                        (QSet<QString>{"Zeta", "alpha", "!UPLOAD FINISHED REPORT folder"}))
                << word(key).toStdString();
        }
    EXPECT_EQ(arranged(listed, {SortKey::name, true}),
              (QStringList{report2, report1, "!UPLOAD FINISHED REPORT folder", "alpha", "Zeta",
                           "!upload finished report 2024-05-03.txt", "a.txt", "b.mov"}));
    // Reports are filtered like every other entry.
    EXPECT_EQ(arranged(listed, {SortKey::name, true}, "05-02"), (QStringList{report2}));
}

TEST_P(ArrangeInEveryLocale, ByNameCountsDigitsIgnoresCaseAndKeepsDuplicatesInListingOrder)
{
    const QList<RemoteEntry> listed{
        file("file10"), file("File2"),
        file("b"),      file("file2"),
        file("B"),      file("same"),
        file("x"),      RemoteEntry(QStringLiteral("f/same") + QChar(0) + "1", folder.child("same"), false)};
    EXPECT_EQ(arranged(listed, {SortKey::name, true}),
              (QStringList{"b", "B", "File2", "file2", "file10", "same", "same", "x"}));
    const QList<RemoteEntry> got = Arrange::entries(listed, {SortKey::name, true}, {}, {}, order());
    const QList<RemoteEntry> down = Arrange::entries(listed, {SortKey::name, false}, {}, {}, order());
    EXPECT_EQ(names(down), (QStringList{"x", "same", "same", "file10", "File2", "file2", "b", "B"}));
    // Entries that compare the same keep their listing order in both directions.
    EXPECT_EQ(ids(got).mid(5, 2), (QStringList{listed[5].id, listed[7].id}));
    EXPECT_EQ(ids(down).mid(1, 2), (QStringList{listed[5].id, listed[7].id}));
}

TEST_P(ArrangeInEveryLocale, BySizeDateAndKindWithTiesByName)
{
    const QList<RemoteEntry> listed{
        file("c", 10, day(3)), file("a", 10, day(1)), file("empty", 0, day(2)), file("unknown"),
        dir("sized"),          dir("unsized"),        file("b.zip", 99),        file("d.aaa", 1),
    };
    const ListFacts facts{{{listed[4].id, 500}}, {{"zip", "Archive"}, {"/", "Folder"}}};

    EXPECT_EQ(arranged(listed, {SortKey::size, true}, {}, facts),
              (QStringList{"unsized", "sized", "unknown", "empty", "d.aaa", "a", "c", "b.zip"}));
    EXPECT_EQ(arranged(listed, {SortKey::size, false}, {}, facts),
              (QStringList{"sized", "unsized", "b.zip", "a", "c", "d.aaa", "empty", "unknown"}));
    EXPECT_EQ(arranged(listed, {SortKey::modified, true}, {}, facts),
              (QStringList{"sized", "unsized", "b.zip", "d.aaa", "unknown", "a", "empty", "c"}));
    EXPECT_EQ(arranged(listed, {SortKey::modified, false}, {}, facts),
              (QStringList{"sized", "unsized", "c", "empty", "a", "b.zip", "d.aaa", "unknown"}));
    // Files without a kind name come first; equal kinds go by name.
    EXPECT_EQ(arranged(listed, {SortKey::kind, true}, {}, facts),
              (QStringList{"sized", "unsized", "a", "c", "d.aaa", "empty", "unknown", "b.zip"}));
    EXPECT_EQ(arranged(listed, {SortKey::kind, false}, {}, facts),
              (QStringList{"sized", "unsized", "b.zip", "a", "c", "d.aaa", "empty", "unknown"}));
}

TEST_P(ArrangeInEveryLocale, FilterTrimsBlanksAndIgnoresCaseAndAccents)
{
    const QList<RemoteEntry> listed{file(u8("caf\u00e9.txt")), dir(u8("Caf\u00e9")), file("tea.txt"),
                                    file("line\nbreak"), file("Cafeteria menu.pdf")};
    EXPECT_EQ(arranged(listed, {SortKey::name, true}, " \t\u00a0"),
              names(Arrange::entries(listed, {SortKey::name, true}, {}, {}, order())));
    EXPECT_EQ(arranged(listed, {SortKey::name, true}, "CAFE"),
              (QStringList{u8("Caf\u00e9"), u8("caf\u00e9.txt"), "Cafeteria menu.pdf"}));
    EXPECT_EQ(arranged(listed, {SortKey::name, true}, "\ttea"), (QStringList{"tea.txt"}));
    EXPECT_EQ(arranged(listed, {SortKey::name, true}, "line\n"), (QStringList{"line\nbreak"}));
    EXPECT_EQ(arranged(listed, {SortKey::name, true}, "txt\n"), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Locales, ArrangeInEveryLocale, ::testing::Values(0, 1, 2), [](const auto& testInfo) {
    return std::string(testInfo.param == 0 ? "CLocale" : testInfo.param == 1 ? "en_US" : "OwnDigitRuns");
});

TEST(Arrange, OffMainGivesTheSameResult)
{
    QList<RemoteEntry> listed;
    for (int i = 300; i > 0; --i)
        listed.append(i % 3 ? file(QStringLiteral("IMG_%1.JPG").arg(i), i)
                            : dir(QStringLiteral("Roll %1").arg(i)));
    const EntrySort sort{SortKey::size, false};
    const ListFacts facts{{{listed[2].id, 7}}, {}};
    EXPECT_EQ(FerrowTest::runTask(Arrange::entriesOffMain(listed, sort, "1", facts)),
              Arrange::entries(listed, sort, "1", facts));
}

TEST(Arrange, TypeAheadFindsTheFirstNameBeginningWithTheText)
{
    const QStringList shown{"Notes", u8("R\u00e9sum\u00e9.pdf"), "report.txt", "resume"};
    EXPECT_EQ(Arrange::typeAheadMatch("re", shown), 1);
    EXPECT_EQ(Arrange::typeAheadMatch("REP", shown), 2);
    EXPECT_EQ(Arrange::typeAheadMatch("otes", shown), std::nullopt);
    EXPECT_EQ(Arrange::typeAheadMatch("", shown), std::nullopt);
    EXPECT_EQ(Arrange::typeAheadMatch("x", {}), std::nullopt);
}

TEST(EntrySort, ChoosingAColumn)
{
    EntrySort s{SortKey::name, true};
    s = s.choosing(SortKey::size);
    EXPECT_EQ(s, (EntrySort{SortKey::size, false}));
    s = s.choosing(SortKey::size);
    EXPECT_EQ(s, (EntrySort{SortKey::size, true}));
    s = s.choosing(SortKey::name);
    EXPECT_EQ(s, (EntrySort{SortKey::name, true}));
    s = s.choosing(SortKey::name);
    EXPECT_EQ(s, (EntrySort{SortKey::name, false}));
    EXPECT_EQ(s.choosing(SortKey::modified), (EntrySort{SortKey::modified, false}));
    EXPECT_EQ(s.choosing(SortKey::kind), (EntrySort{SortKey::kind, true}));

    for (SortKey key : allSortKeys())
        EXPECT_EQ(fromWord<SortKey>(word(key)), key);
    EXPECT_EQ(fromWord<SortKey>(u"Name"), std::nullopt);
    EXPECT_EQ(allSortKeys(),
              (QList<SortKey>{SortKey::name, SortKey::size, SortKey::modified, SortKey::kind}));
}

TEST(ListFacts, KindKeysSizesAndKindNames)
{
    const struct {
        RemoteEntry entry;
        QString key;
    } cases[]{
        {file("Clip.MOV"), "mov"}, {file("archive.tar.gz"), "gz"}, {file(".profile"), ""},
        {file("notes."), ""},      {file("README"), ""},           {dir("footage.mov"), "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListFacts::kindKey(c.entry), c.key) << c.entry.name().toStdString();

    const RemoteEntry folderEntry = dir("x");
    const ListFacts facts{{{folderEntry.id, 42}}, {{"mov", "Movie"}}};
    EXPECT_EQ(facts.size(folderEntry), 42);
    EXPECT_EQ(facts.size(dir("y")), -1);
    EXPECT_EQ(facts.size(file("z", 3)), 3);
    EXPECT_EQ(facts.size(file("z")), -1);
    EXPECT_EQ(facts.kind(file("a.MOV")), "Movie");
    EXPECT_EQ(facts.kind(file("a.txt")), "");
}

TEST(Arrange, BigListsComeOutAsOneStableSortWouldGiveThem)
{
    // Enough entries to be split over threads; few distinct names, so ties test the merge's stability.
    const NaturalOrder order(QLocale(QLocale::English, QLocale::UnitedStates));
    QList<RemoteEntry> listed;
    for (int i = 0; i < 50'000; ++i) {
        RemoteEntry e({}, folder.child(QStringLiteral("IMG_%1.JPG").arg((i * 7919) % 997)), false,
                      (i * 31) % 101);
        e.id += QChar(0) + QString::number(i);
        listed.append(e);
    }
    for (const EntrySort sort :
         {EntrySort{SortKey::name, true}, EntrySort{SortKey::name, false}, EntrySort{SortKey::size, false}}) {
        std::vector<qsizetype> expected(listed.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::vector<NaturalOrder::Key> keys;
        for (const RemoteEntry& e : listed)
            keys.push_back(order.key(e.name()));
        std::stable_sort(expected.begin(), expected.end(), [&](qsizetype a, qsizetype b) {
            const int byName = keys[a].compare(keys[b]);
            if (sort.key == SortKey::size && *listed[a].size != *listed[b].size)
                return *listed[a].size > *listed[b].size;
            if (sort.key == SortKey::size)
                return byName < 0;
            return sort.ascending ? byName < 0 : byName > 0;
        });
        const QList<RemoteEntry> got = Arrange::entries(listed, sort, {}, {}, order);
        ASSERT_EQ(got.size(), listed.size());
        qsizetype wrong = 0;
        for (qsizetype i = 0; i < got.size(); ++i)
            wrong += got[i].id != listed[expected[i]].id;
        EXPECT_EQ(wrong, 0) << word(sort.key).toStdString() << sort.ascending;
    }
}
