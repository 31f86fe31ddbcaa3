/*
 * Checks how grouped remotes become rack units and sections, how a drive list is ordered, and
 * which title, symbol and account flag a remote type gets. The rack tests fill an Input by hand,
 * pass it to units() and hand the result to sections(), so a wrong unit also upsets the section
 * checks after it. The kind tests use RemoteKind directly or as the sort key of a list. No state
 * is shared between tests, so each can run alone.
 */
#include "RcloneKit/Remotes/RackPlan.h"
#include "RcloneKit/Remotes/RemoteKind.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;

namespace {

// Keeps the list order, so one comparison checks both which remotes are present and how they are
// sorted.
QStringList names(const QList<Remote>& remotes)
{
    QStringList out;
    for (const Remote& r : remotes)
        out.append(r.name);
    return out;
}

// The two flags are what tell the drives of the first test apart; with both false the remote sorts
// as a personal drive.
RemoteFacts driveFacts(bool sharedDrive, bool folderRoot)
{
    RemoteFacts f{.type = "drive"};
    f.sharedDrive = sharedDrive;
    f.folderRoot = folderRoot;
    return f;
}

} // namespace

// One labelled account with three drives makes one unit, while the two unlabelled drives get one
// each: 1 + 2 = 3 units.
TEST(RackPlan, ALabelledDriveAccountAndTwoLooseRemotes)
{
    RackPlan::Input input;
    input.limitedTypes = {"drive"};
    input.dailyLimitGB = 750;
    // The account lists these as folder, shared, mine, the reverse of the expected order, so the
    // check passes only if units() sorts them.
    const Remote folder{"team-folder", "drive"}, shared{"team-shared", "drive"}, mine{"my-drive", "drive"};
    const Remote looseA{"loose-a", "drive"}, looseB{"loose-b", "drive"};
    input.facts = {{"team-folder", driveFacts(false, true)},
                   {"team-shared", driveFacts(true, false)},
                   {"my-drive", driveFacts(false, false)}};
    input.named = {
        {"team-folder", "Me@Example.com"}, {"team-shared", "Me@Example.com"}, {"my-drive", "Me@Example.com"}};
    input.serviceGroups = {ServiceGroup{"Google Drive",
                                        "drive",
                                        std::nullopt,
                                        std::nullopt,
                                        {AccountGroup{"Me@Example.com", {folder, shared, mine}},
                                         AccountGroup{std::nullopt, {looseA, looseB}}}}};
    const QList<RackUnit> units = RackPlan::units(input);
    // Stops the test here on a wrong count, since the indexing below would read past the end of
    // the list.
    ASSERT_EQ(units.size(), 3);
    EXPECT_EQ(names(units[0].remotes), QStringList({"my-drive", "team-shared", "team-folder"}));
    EXPECT_EQ(units[0].head, "Me@Example.com");
    // The meter key is in lower case while the head above keeps the typed capitals, so the two
    // can't be swapped for one another.
    EXPECT_EQ(units[0].meter, "account:me@example.com");
    // The cap is in bytes with decimal gigabytes: 750 * 1,000,000,000, not a multiple of 1024.
    EXPECT_EQ(units[0].cap, 750'000'000'000);
    EXPECT_FALSE(units[0].countsAlone);
    EXPECT_TRUE(units[0].startsService);
    EXPECT_EQ(units[0].accountID(), "drive:me@example.com");
    EXPECT_TRUE(units[0].meterIsInBlock());
    // Both loose drives follow the account's unit within the same service, which is why neither
    // starts it.
    for (int i : {1, 2}) {
        EXPECT_EQ(units[i].remotes.size(), 1);
        EXPECT_TRUE(units[i].countsAlone);
        EXPECT_FALSE(units[i].startsService);
        EXPECT_FALSE(units[i].label);
        EXPECT_FALSE(units[i].meterIsInBlock());
        // Without an account label the meter falls back to the remote's own name, as in
        // "remote:loose-a", so loose drives don't share a meter.
        EXPECT_EQ(units[i].meter, "remote:" + units[i].head);
    }
    EXPECT_EQ(units[1].head, "loose-a");

    // Three units fold into two sections: the account stands alone and the two loose units are put
    // together.
    const QList<RackSection> sections = RackPlan::sections(units);
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].units.size(), 1);
    EXPECT_EQ(sections[1].units.size(), 2);
    // The id carries the remote that sorts first, my-drive, not the account's head or the first
    // remote given.
    EXPECT_EQ(sections[0].id(), "group:my-drive");
    EXPECT_EQ(names(sections[1].remotes()), QStringList({"loose-a", "loose-b"}));
    // A section without units must still answer id(), with an empty string instead of reading a
    // first unit.
    EXPECT_EQ(RackSection{}.id(), "");
}

TEST(RackPlan, UnlimitedServicesCapsAndSharedMeterKeys)
{
    RackPlan::Input input;
    // Neither dropbox nor sftp is listed here, so their units get no meter and no cap.
    input.limitedTypes = {"drive"};
    input.serviceGroups = {
        ServiceGroup{
            "Dropbox",
            "dropbox",
            std::nullopt,
            std::nullopt,
            {AccountGroup{std::nullopt, {{"box-a", "dropbox"}, {"box-b", "dropbox"}}}, AccountGroup{}}},
        ServiceGroup{
            "SFTP", "sftp", std::nullopt, std::nullopt, {AccountGroup{"me@host", {{"srv", "sftp"}}}}}};
    const QList<RackUnit> units = RackPlan::units(input);
    // Three account groups go in but two units come out, because the empty AccountGroup yields
    // none. The unlabelled box-a and box-b stay in one unit, as their type is not limited.
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(names(units[0].remotes), QStringList({"box-a", "box-b"}));
    EXPECT_FALSE(units[0].meter);
    EXPECT_FALSE(units[0].cap);
    EXPECT_FALSE(units[0].countsAlone);
    EXPECT_FALSE(units[0].meterIsInBlock());
    // The account id is type plus label and exists even where nothing is metered.
    EXPECT_EQ(units[1].accountID(), "sftp:me@host");
    EXPECT_FALSE(units[1].meterIsInBlock());
    // Each service and each account starts a section of its own.
    EXPECT_EQ(RackPlan::sections(units).size(), 2);

    // Zero and negative limits are raised to one gigabyte, so a cap is never zero or below: both 0
    // and -3 give 1,000,000,000.
    EXPECT_EQ(RackPlan::capOf(0), 1'000'000'000);
    EXPECT_EQ(RackPlan::capOf(-3), 1'000'000'000);
    EXPECT_EQ(RackPlan::capOf(750), 750'000'000'000);
    EXPECT_TRUE(RackPlan::units({}).isEmpty());

    // Nothing is limited when no type is.
    RackPlan::Input none = input;
    // With drive no longer limited, two unlabelled drives share one unit; in the first test the
    // same shape gave two.
    none.limitedTypes = {};
    none.serviceGroups = {ServiceGroup{"Google Drive",
                                       "drive",
                                       std::nullopt,
                                       std::nullopt,
                                       {AccountGroup{std::nullopt, {{"a", "drive"}, {"b", "drive"}}}}}};
    EXPECT_EQ(RackPlan::units(none).size(), 1);

    // Typed names that differ only in case and a trailing space count under one meter.
    RackPlan::Input work;
    work.limitedTypes = {"drive"};
    work.named = {{"one", "Work "}, {"two", "work"}};
    work.serviceGroups = {
        ServiceGroup{"Google Drive",
                     "drive",
                     std::nullopt,
                     std::nullopt,
                     {AccountGroup{"Work", {{"one", "drive"}}}, AccountGroup{"work", {{"two", "drive"}}}}}};
    const QList<RackUnit> both = RackPlan::units(work);
    // A shared meter key does not merge units: the two accounts stay apart and only their key is
    // equal.
    ASSERT_EQ(both.size(), 2);
    EXPECT_EQ(both[0].meter, "account:work");
    EXPECT_EQ(both[1].meter, "account:work");
}

TEST(DriveListOrder, KindThenNaturalNames)
{
    // Only "b" is given a folder scope, so it is of another kind than the remaining drives.
    const auto kind = [](const Remote& r) {
        return RemoteKind::of(r, r.name == "b" ? std::optional<QString>("One folder") : std::nullopt);
    };
    // Digits compare by value, so A9 comes before A10; a plain text comparison would put A10
    // first.
    EXPECT_EQ(names(DriveListOrder::sorted({{"b", "drive"}, {"A10", "drive"}, {"A9", "drive"}}, kind)),
              QStringList({"A9", "A10", "b"}));
    // Kind outweighs name: "z" on drive precedes "a" on dropbox.
    EXPECT_EQ(names(DriveListOrder::sorted({{"z", "drive"}, {"a", "dropbox"}}, kind)),
              QStringList({"z", "a"}));
}

TEST(RemoteKind, KindsByType)
{
    struct Row {
        const char* type;
        std::optional<QString> scope;
        const char* title;
        const char* symbol;
        bool hasAccount;
    };
    // Scope text picks among the drive kinds, and a drive without one reads as personal. The last
    // row shows the general "Storage" kind.
    const Row rows[] = {
        {"drive", "Shared drive", "Shared drive", "person.2", true},
        {"drive", "One folder", "One folder", "folder", true},
        {"drive", "My Drive", "Personal drive", "person", true},
        {"drive", std::nullopt, "Personal drive", "person", true},
        {"webdav", std::nullopt, "Server", "server.rack", true},
        {"google cloud storage", std::nullopt, "Bucket", "cylinder", true},
        {"swift", std::nullopt, "Container", "cylinder", true},
        {"protondrive", std::nullopt, "Cloud drive", "cloud", true},
        {"local", std::nullopt, "This computer", "internaldrive", false},
        {"alias", std::nullopt, "Shortcut", "link", false},
        {"crypt", std::nullopt, "Encrypted", "lock", false},
        {"combine", std::nullopt, "Combined", "folder.fill", false},
        {"memory", std::nullopt, "Storage", "cloud", true},
    };
    // The extra parentheses around RemoteKind are needed, as the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces.
    for (const Row& row : rows)
        EXPECT_EQ(RemoteKind::of({"r", row.type}, row.scope),
                  (RemoteKind{row.title, row.symbol, row.hasAccount}))
            << row.type;
}
