/*
 * Checks the decisions behind the sidebar as plain values: how remotes fall into groups, which
 * rows count as chosen, which row a new selection picks, and the symbols and heights of rows. No
 * view is built. A helper turns a short list of remotes into the input that SidebarPlan::groups
 * reads, and the tests compare what comes back with tables of expected values. The last test alone
 * runs the event loop, because it checks when a deferred action takes its turn.
 */
#include "Ferrow/BrowserViews/SidebarPlan.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "support/QStringPrinter.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;

namespace {

// Keeps the order of the list, so a comparison with the result checks the sorting as well as the
// membership.
QStringList names(const QList<Remote>& remotes)
{
    QStringList out;
    for (const Remote& r : remotes)
        out.append(r.name);
    return out;
}

// The input the root model would hand over for these remotes and typed account names.
RackPlan::Input inputFor(const QList<Remote>& remotes, const RemoteDirectory::FactsMap& facts = {},
                         const RemoteDirectory::Named& named = {})
{
    // The remotes enter through serviceGroups alone. The facts and names are used twice, as fields
    // and as arguments to RemoteDirectory::groups, and both uses must see the same maps or the
    // groups would not fit the fields.
    RackPlan::Input input;
    // Drive is the one limited type here; in the table of groups below, a lone Drive remote is the
    // one case that expects meter room.
    input.limitedTypes = {"drive"};
    input.facts = facts;
    input.named = named;
    input.serviceGroups = RemoteDirectory::groups(remotes, facts, named, {});
    return input;
}

RemoteFacts oneFolder()
{
    // The folderRoot flag gives a Drive remote another kind than one without facts. That is what
    // puts "A" behind "b" and "c" in the sorting case below.
    RemoteFacts f{.type = "drive"};
    f.folderRoot = true;
    return f;
}

} // namespace

TEST(SidebarPlan, EmptyWordsFollowTheLoadingAndThePhase)
{
    EXPECT_TRUE(SidebarPlan::groups(inputFor({})).isEmpty());
    // Loading wins over ready, so a running reload does not claim that there are no remotes.
    // Neither of the two gives no words at all.
    const struct {
        bool loading;
        bool ready;
        std::optional<QString> words;
    } table[] = {
        {true, false, "Loading"},
        {true, true, "Loading"},
        {false, true, "No remotes"},
        {false, false, std::nullopt},
    };
    for (const auto& row : table)
        EXPECT_EQ(SidebarPlan::emptyWords(row.loading, row.ready), row.words) << row.loading << row.ready;
}

TEST(SidebarPlan, GroupsTitlesIconsAccountsAndMeterRoom)
{
    // The five lists run in parallel with one element per expected group. The loop below indexes
    // them together and asserts the length of remotes alone, so a new case must fill all five to
    // the same length.
    struct Case {
        const char* what;
        RackPlan::Input input;
        QList<QStringList> remotes;
        QStringList titles;
        QStringList icons;
        QList<std::optional<QString>> accountIDs;
        QList<bool> reserves;
    };
    // The typed name "Work" gives the account id "dropbox:work": the type, a colon and the name in
    // lower case. The server keeps its typed name as title but gets no account, so its id is
    // nullopt.
    const Case cases[] = {
        {"three Drive remotes of no known account sort by kind, then by name",
         inputFor({{"c", "drive"}, {"A", "drive"}, {"b", "drive"}}, {{"A", oneFolder()}}),
         {{"b", "c", "A"}},
         {"Account not known"},
         {"questionmark.circle"},
         {std::nullopt},
         {false}},
        {"a single Drive remote of no known account keeps its meter room",
         inputFor({{"solo", "drive"}}),
         {{"solo"}},
         {"Account not known"},
         {"questionmark.circle"},
         {std::nullopt},
         {true}},
        {"Dropbox remotes of a typed account",
         inputFor({{"box-a", "dropbox"}, {"box-b", "dropbox"}}, {}, {{"box-a", "Work"}, {"box-b", "Work"}}),
         {{"box-a", "box-b"}},
         {"Work"},
         {"person.crop.circle"},
         {"dropbox:work"},
         {false}},
        {"a server with a typed account name has no account avatar",
         inputFor({{"server", "sftp"}}, {}, {{"server", "deploy@host"}}),
         {{"server"}},
         {"deploy@host"},
         {"person.crop.circle"},
         {std::nullopt},
         {false}},
        {"encrypted remotes sign in nowhere, and keep their order",
         inputFor({{"vault-b", "crypt"}, {"vault-a", "crypt"}}),
         {{"vault-a", "vault-b"}},
         {"No sign-in"},
         {"folder.fill"},
         {std::nullopt},
         {false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<SidebarGroup> groups = SidebarPlan::groups(c.input);
        ASSERT_EQ(groups.size(), c.remotes.size());
        for (qsizetype i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(names(groups[i].remotes), c.remotes[i]);
            EXPECT_EQ(groups[i].title, c.titles[i]);
            EXPECT_EQ(SidebarPlan::groupIcon(groups[i]), c.icons[i]);
            // A group without an account compares as nullopt, so id is read only where an account
            // exists.
            EXPECT_EQ(groups[i].account ? std::optional(groups[i].account->id) : std::nullopt,
                      c.accountIDs[i]);
            EXPECT_EQ(groups[i].reservesFigure, c.reserves[i]);
            // The id follows the first remote of the first unit: the group of "solo" is
            // "group:solo". If another remote comes first, the group has another id.
            EXPECT_EQ(groups[i].id(), "group:" + groups[i].section.units.first().remotes.first().name);
        }
    }
}

TEST(SidebarPlan, AKnownAccountShowsItsInitialAndItsLabelAsWritten)
{
    // The title keeps the spelling "work Files", while the avatar takes its first letter as a
    // capital, W.
    const QList<SidebarGroup> groups =
        SidebarPlan::groups(inputFor({{"box", "dropbox"}}, {}, {{"box", "work Files"}}));
    ASSERT_EQ(groups.size(), 1);
    ASSERT_TRUE(groups[0].account);
    EXPECT_EQ(groups[0].account->title, "work Files");
    EXPECT_EQ(groups[0].account->avatar, AvatarSpec::ofInitial("W"));
    EXPECT_FALSE(SidebarPlan::avatar({{"s", "sftp"}}, "Work"));
    EXPECT_NE(AvatarSpec::ofInitial("A"), AvatarSpec::ofInitial("B"));
    EXPECT_EQ(AvatarSpec(), AvatarSpec());
    // Pictures compare by their shared pointer. Two null images hold the same content, yet a
    // second one made on its own counts as another picture.
    const auto image = std::make_shared<const QImage>();
    const AvatarSpec picture{AvatarSpec::Kind::picture, image, {}};
    EXPECT_EQ(picture, picture);
    EXPECT_NE(picture, (AvatarSpec{AvatarSpec::Kind::picture, std::make_shared<const QImage>(), {}}));
}

TEST(SidebarPlan, PersonalDriveTakesACapitalOnlyUnderItsOwnAccount)
{
    // The name "My Drive" makes the kind personal. The assert below pins this down because three
    // rows of the table rest on it.
    const RemoteKind personal = RemoteKind::of({"me", "drive"}, QString("My Drive"));
    ASSERT_EQ(personal.title, "Personal drive");
    // The first row's description and account differ only in the case of their letters and still
    // match, which gives "Personal Drive". Without an account, or with another description, the
    // description stands as written; a remote without one shows its name.
    const struct {
        Remote remote;
        RemoteKind kind;
        std::optional<QString> account;
        QString text;
    } table[] = {
        {{"me", "drive", "ME@example.com"}, personal, "me@Example.com", "Personal Drive"},
        {{"me", "drive", "ME@example.com"}, personal, std::nullopt, "ME@example.com"},
        {{"me", "drive", "other"}, personal, "me@example.com", "other"},
        {{"me", "drive"}, RemoteKind::of({"me", "drive"}, QString("Shared drive")), "me", "me"},
    };
    for (const auto& row : table)
        EXPECT_EQ(SidebarPlan::title(row.remote, row.kind, row.account), row.text) << row.text.toStdString();
}

TEST(SidebarPlan, ChosenAndPickedSets)
{
    using I = SidebarItem;
    // An account takes the place of its remote: with "drive:me" given, "a" is left out, and the
    // row of the device stands beside it.
    EXPECT_EQ(SidebarPlan::chosen("/home/me", "a", "drive:me"),
              QSet<I>({I::device("/home/me"), I::account("drive:me")}));
    EXPECT_EQ(SidebarPlan::chosen("/home/me", "a", std::nullopt),
              QSet<I>({I::device("/home/me"), I::remote("a")}));
    EXPECT_TRUE(SidebarPlan::chosen(std::nullopt, std::nullopt, std::nullopt).isEmpty());

    // The picked row is the one a new selection adds to the chosen set: {a, b} against {a} adds b.
    // An empty selection, an unchanged one and one that adds two rows all give nullopt.
    const QSet<I> chosen{I::remote("a")};
    EXPECT_EQ(SidebarPlan::picked({I::remote("a"), I::remote("b")}, chosen), I::remote("b"));
    EXPECT_EQ(SidebarPlan::picked({}, chosen), std::nullopt);
    EXPECT_EQ(SidebarPlan::picked({I::remote("b"), I::device("/")}, chosen), std::nullopt);
    EXPECT_EQ(SidebarPlan::picked(chosen, chosen), std::nullopt);
    // The same key in another kind is another row.
    EXPECT_EQ(SidebarPlan::picked({I::account("a")}, chosen), I::account("a"));
}

TEST(SidebarPlan, DeviceSymbolsAndRowHeights)
{
    using K = DevicePlace::Kind;
    // Folder symbols go by the exact spelling: "Downloads" has an arrow, while "downloads" falls
    // back to the plain folder.
    const struct {
        DevicePlace place;
        const char* symbol;
    } table[] = {
        {{"me", "/home/me", K::home}, "house"},
        {{"Desktop", "/home/me/Desktop", K::folder}, "menubar.dock.rectangle"},
        {{"Downloads", "/home/me/Downloads", K::folder}, "arrow.down.circle"},
        {{"downloads", "/home/me/downloads", K::folder}, "folder.fill"},
        {{"Videos", "/home/me/Videos", K::folder}, "film"},
        {{"Music", "/home/me/Music", K::folder}, "music.note"},
        {{"Computer", "/", K::startDisk}, "internaldrive"},
        {{"Backup", "/media/me/Backup", K::disk}, "externaldrive"},
    };
    for (const auto& row : table)
        EXPECT_EQ(SidebarPlan::sidebarSymbol(row.place), row.symbol) << row.place.path.toStdString();
    // Fixes the order of the heights and not their values, so a size can be tuned without touching
    // this test.
    EXPECT_LT(SidebarPlan::rowHeight(SidebarRowSize::small), SidebarPlan::rowHeight(SidebarRowSize::medium));
    EXPECT_LT(SidebarPlan::rowHeight(SidebarRowSize::medium), SidebarPlan::rowHeight(SidebarRowSize::large));
}

TEST(SidebarPlan, NextTurnRunsAfterTheCurrentEvent)
{
    QStringList order;
    // The call returns before its action runs, so "now" is appended first. The lambda refers to
    // the local list, so the events must be processed before the test ends.
    SidebarPlan::nextTurn([&order] { order.append("later"); });
    order.append("now");
    QCoreApplication::processEvents();
    EXPECT_EQ(order, QStringList({"now", "later"}));
}
