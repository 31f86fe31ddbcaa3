// The sidebar's rows as finished values: the remote row's tip and spoken text, the head rows' tips,
// and the rows a host's remotes and this computer's places make.

#include "Ferrow/BrowserViews/SidebarRows.h"
#include "Ferrow/BrowserViews/SidebarTestHost.h"
#include "RcloneKit/Transfer/TransferTips.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using Kind = SidebarRow::Kind;

namespace {

// A known sign-in can carry a failure as well: the account stands, but its last check went wrong.
SignIn known(const QString& who, std::optional<AccountFailure> problem = std::nullopt)
{
    return SignIn{SignIn::Case::known, who, std::move(problem), SignIn::Why::notYet};
}

// The account may be missing here, since a sign-in can expire without anyone knowing whose it was.
// The texts then leave out the words "signed in as".
SignIn expired(std::optional<QString> who, AccountFailure::Case why)
{
    return SignIn{SignIn::Case::expired, std::move(who), AccountFailure(why), SignIn::Why::notYet};
}

// Tips put the kind's title in lower case, and spoken texts keep it as written: "personal drive"
// against "Personal drive".
const RemoteKind personal{"Personal drive", "internaldrive", true};
const RemoteKind server{"Server", "server.rack", true};

} // namespace

TEST(SidebarTexts, TheRemoteRowsTipAndSpokenText)
{
    const Remote gd{"gd", "drive", std::nullopt};
    // Both texts show "Studio box" without the outer spaces, so the description is trimmed before
    // use. The remote gd has no description and goes by its name.
    const Remote box{"box", "sftp", " Studio box "};
    // Begins with a space because it follows a finished sentence. It is expected only for a
    // sign-in that ended as signedOut with the last field of the facts true; clientRefused or
    // false leaves it out.
    const QString testing = " If this happens every 7 days, your Google app is still on Testing (step 4).";
    // A tip is made of the name and kind, then who or where, then a sentence on the state if there
    // is one. The spoken text keeps this order with commas and short words. A failed check on a
    // known account adds a sentence to the tip but nothing to the spoken text.
    const struct {
        const char* what;
        SidebarTexts::RemoteFacts facts;
        QString tip;
        QString spoken;
    } table[] = {
        {"a server without a sign-in",
         {box, server, SignIn{}, LampState::dark, false},
         "Studio box: server.",
         "Studio box, Server"},
        {"a place instead of an account",
         {box, server, SignIn{SignIn::Case::place, "files.example.com", {}, {}}, LampState::dark, false},
         "Studio box: server, on files.example.com.",
         "Studio box, Server, on files.example.com"},
        {"a known account, moving",
         {gd, personal, known("ann@example.com"), LampState::moving, false},
         "gd: personal drive, signed in as ann@example.com. This app is moving files to or from this remote "
         "now.",
         "gd, Personal drive, signed in as ann@example.com, moving files"},
        {"a problem wins over moving: only its sentence and its words",
         {gd, personal, known("ann@example.com"), LampState::problem, false},
         "gd: personal drive, signed in as ann@example.com. Something did not work with this remote. Open "
         "Status to read why.",
         "gd, Personal drive, signed in as ann@example.com, something did not work"},
        {"a known account whose last check failed carries the failure's sentence",
         {gd, personal, known("ann@example.com", AccountFailure(AccountFailure::Case::offline)),
          LampState::dark, false},
         "gd: personal drive, signed in as ann@example.com. No connection. Try Refresh.",
         "gd, Personal drive, signed in as ann@example.com"},
        {"expired on the user's own client: the Testing sentence",
         {gd, personal, expired("ann@example.com", AccountFailure::Case::signedOut), LampState::dark, true},
         "gd: personal drive, signed in as ann@example.com. The sign-in has expired. Open this remote and "
         "press "
         "Sign in again." +
             testing,
         "gd, Personal drive, signed in as ann@example.com, sign-in expired"},
        {"refused on the user's own client: never the Testing sentence",
         {gd, personal, expired(std::nullopt, AccountFailure::Case::clientRefused), LampState::dark, true},
         "gd: personal drive. The service no longer accepts rclone's sign-in. It needs a client ID of your "
         "own.",
         "gd, Personal drive, sign-in refused"},
        {"expired on the shared client: never the Testing sentence",
         {gd, personal, expired(std::nullopt, AccountFailure::Case::signedOut), LampState::dark, false},
         "gd: personal drive. The sign-in has expired. Open this remote and press Sign in again.",
         "gd, Personal drive, sign-in expired"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(SidebarTexts::remoteTip(row.facts), row.tip) << row.what;
        EXPECT_EQ(SidebarTexts::remoteSpoken(row.facts), row.spoken) << row.what;
    }
}

TEST(SidebarTexts, TheHeadRowsTips)
{
    // A fixed time in UTC keeps texts that depend on the hour the same on every machine.
    const QDateTime now(QDate(2026, 11, 3), QTime(9, 30), QTimeZone::utc());
    // The figures count bytes: 12 GB used of 750 GB. The texts take the same limit as the plain
    // number 750, so the two must agree.
    MeterFigures figures;
    figures.used = 12'000'000'000;
    figures.cap = 750'000'000'000;
    figures.oldestOutAt = now.addSecs(3600);
    // Without figures the tip is the plain sign-in sentence; with them it is the name, a colon and
    // the meter's text.
    EXPECT_EQ(SidebarTexts::accountTip("Work", std::nullopt, 750, now), "Signed in as Work.");
    EXPECT_EQ(SidebarTexts::accountTip("Work", figures, 750, now),
              "Work: " + Tip::accountMeter(figures, 750, now));
    EXPECT_EQ(SidebarTexts::accountSpoken("Work", std::nullopt, 750, now), "Work");
    EXPECT_EQ(SidebarTexts::accountSpoken("Work", figures, 750, now),
              figures.spoken("Work", 750, now, false));
    // Figures put the meter's text in the tip of this group. Without them the second argument
    // decides: false asks for a name to be typed, true says who is signed in.
    EXPECT_EQ(SidebarTexts::groupTip("Account not known", false, figures, 750),
              Tip::groupMeter("Account not known", 750));
    EXPECT_EQ(SidebarTexts::groupTip("Account not known", false, std::nullopt, 750),
              "Nobody has said which account these remotes sign in as. Type a name in the Accounts window.");
    EXPECT_EQ(SidebarTexts::groupTip("studio", true, std::nullopt, 750), "Signed in as studio.");
    EXPECT_EQ(SidebarTexts::deviceTip({"Downloads", "/home/sample/Downloads", DevicePlace::Kind::folder}),
              "Open Downloads in the local panel.");
}

TEST(SidebarRows, PlacesAndGroupsBecomeRowsWithTheirTagsAndMeters)
{
    FerrowTest::SidebarTestHost host;
    // Added out of the order of their services, so the rows expected below prove a sort and not
    // the order of insertion.
    host.add("work-db", "dropbox");
    host.add("solo", "drive");
    host.add("box", "sftp");
    host.add("vault", "crypt");
    // A typed name makes the Dropbox head an account row, but leaves the server's head a group row
    // with that name as title. "solo" gets no name and so stays of no known account.
    host.named = {{"work-db", "Work"}, {"box", "studio"}};
    MeterFigures counted;
    counted.used = 1;
    counted.cap = 750'000'000'000;
    const QList<DevicePlace> places{{"Home", "/home/sample", DevicePlace::Kind::home}};

    // Nothing counted yet: the lone Drive remote's head keeps no meter.
    SidebarContent content = SidebarRows::of(host, places, host.now());
    ASSERT_EQ(content.devices.size(), 1);
    EXPECT_EQ(content.devices[0].tag, SidebarItem::device("/home/sample"));
    EXPECT_EQ(content.devices[0].icon, "house");
    EXPECT_EQ(content.devices[0].tip, "Open Home in the local panel.");

    // Kinds and titles are gathered over the whole list and compared at once, so a missing or
    // extra row shows as a shift, and the joined titles tell where it began.
    QList<Kind> kinds;
    QStringList titles;
    for (const SidebarRow& row : content.remotes) {
        kinds.append(row.kind);
        titles.append(row.title);
    }
    // Services in the order of their names: Crypt, Dropbox (Work), Google Drive (not known), SFTP (studio).
    const QList<Kind> expected{Kind::group, Kind::remote, Kind::account, Kind::remote,
                               Kind::group, Kind::remote, Kind::group,   Kind::remote};
    EXPECT_EQ(kinds, expected) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles, (QStringList{"No sign-in", "vault", "Work", "work-db", "Account not known", "solo",
                                   "studio", "box"}));
    // Heads stand at 0, 2, 4 and 6, each followed by its one remote. The indexes from here on rest
    // on that.
    EXPECT_EQ(content.remotes[0].icon, "folder.fill");
    const SidebarRow& work = content.remotes[2];
    EXPECT_EQ(work.tag, SidebarItem::account("dropbox:work"));
    EXPECT_EQ(work.avatar, AvatarSpec::ofInitial("W"));
    EXPECT_EQ(work.tip, "Signed in as Work.");
    EXPECT_EQ(content.remotes[3].tag, SidebarItem::remote("work-db"));
    const SidebarRow& notKnown = content.remotes[4];
    EXPECT_EQ(notKnown.icon, "questionmark.circle");
    EXPECT_FALSE(notKnown.tag) << "a head without an account cannot be chosen";
    EXPECT_TRUE(notKnown.secondary);
    EXPECT_FALSE(notKnown.figures);
    // Building the rows asks the host for figures, and the host notes each request. The limit of
    // 750 GB arrives as 750,000,000,000 bytes.
    ASSERT_EQ(host.asked.size(), 1) << "only the lone Drive remote has a meter to ask for";
    EXPECT_EQ(host.asked[0].cap, 750'000'000'000);
    const SidebarRow& studio = content.remotes[6];
    EXPECT_FALSE(studio.secondary);
    EXPECT_EQ(studio.icon, "person.crop.circle");
    EXPECT_EQ(studio.tip, "Signed in as studio.");

    // Once counted, the head carries the figures and the meter's tip.
    host.figures.insert(host.asked[0].account, counted);
    // This assignment ends the life of the rows that work, notKnown and studio refer to, so the
    // rows are read by index from here on.
    content = SidebarRows::of(host, places, host.now());
    EXPECT_EQ(content.remotes[4].figures, counted);
    EXPECT_EQ(content.remotes[4].tip, Tip::groupMeter("Account not known", 750));
}

TEST(SidebarRows, TheEmptyWordsStandAloneUnderRemotes)
{
    FerrowTest::SidebarTestHost host;
    const struct {
        bool loading;
        bool ready;
        QStringList rows;
    } table[] = {{true, false, {"Loading"}}, {false, true, {"No remotes"}}, {false, false, {}}};
    // One host serves all three rows. That works because each row sets both flags and the content
    // is built anew in each pass.
    for (const auto& row : table) {
        host.loading = row.loading;
        host.isReady = row.ready;
        QStringList shown;
        // The loop runs over a member of the returned content, which keeps the whole temporary
        // alive until the loop ends.
        for (const SidebarRow& r : SidebarRows::of(host, {}, host.now()).remotes) {
            // The words are a row without a tag, so there is nothing to choose in it.
            EXPECT_EQ(r.kind, Kind::words);
            EXPECT_FALSE(r.tag);
            shown.append(r.title);
        }
        // With neither flag set the loop above has no rows to check, so this comparison alone
        // covers that case.
        EXPECT_EQ(shown, row.rows);
    }
}
