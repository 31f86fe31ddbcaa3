// The settings block "Google client ID" over a hand-made root: whose client is in use, which button is
// emphasised, the switch button's title, state and tip, the keyring that cannot answer; and the host of
// its sheets: one sheet at a time, Set up in the guide giving way to the setup sheet, Escape, and a
// switch sheet that does not open without an own client.
#include "Ferrow/GoogleClient/GoogleClientSection.h"
#include "ClientHostFixture.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/GoogleClient/ClientGuideSheet.h"
#include "Ferrow/GoogleClient/ClientSetupSheet.h"
#include "Ferrow/GoogleClient/ClientSheets.h"

#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using FerrowTest::ClientHost;
using FerrowTest::ownClient;
using RcloneKit::fromWord;
using RcloneKit::word;

namespace {

// Checks the settings block and the sheet host against a hand-made host whose client, candidate
// count and keyring state are plain fields. A test sets those fields and builds the section, or
// changes them later and calls `host.changed()`, then reads labels, looks and tips straight from
// the widgets. The section only reports which sheet was asked for, through its callback; opening
// and closing real sheets is tested apart, over a shown window. Tips are computed from a button's
// look and on state, so no hovering is needed.
std::optional<QString> tipOf(const CapsButton& button)
{
    const auto tip = CapsButton::tipFor(button.look(), button.isOn());
    return tip ? std::optional<QString>(tip->text) : std::nullopt;
}

// The help follows whose client is known, not whether there is a problem: in the table below a
// failing keyring with a known client shows a problem sign and still `kOwnHelp`.
const QString kSharedHelp =
    u"rclone says its shared Google client stops working during 2026. Set up your own, then Switch all."_s;
const QString kOwnHelp =
    u"Whose Google client ID the Drive remotes sign in with. New Drive remotes use yours once it is set up."_s;

} // namespace

TEST(GoogleClientSection, TheRowsFollowTheOwnClientAndTheRemotesToMove)
{
    FerrowTest::SheetEnv w;
    // The first three fields after `what` are what the host is given, the rest is what the block
    // must show. `unavailable` serves as both: it also says whether Try again is visible.
    struct Row {
        const char* what;
        bool own;
        bool unavailable;
        int candidates;
        QString value;
        bool problem;
        QString help;
        bool setUpEmphasised;
        QString switchTitle;
        // On needs both an own client and something to move: a client with 3 candidates is on, no
        // client with 2 is off, and a client with 0 is off.
        bool switchOn;
        bool switchEmphasised;
        QString switchTip;
    };
    const QString move =
        u"Move every Drive remote that is not on your client ID yet, one Google sign-in at a time."_s;
    const Row rows[] = {
        {"no own client: the switch is off but still counts the remotes", false, false, 2,
         u"rclone's shared one, retired during 2026"_s, true, kSharedHelp, true, u"Switch all (2)"_s, false,
         false, u"Set up your own client ID first."_s},
        {"an own client with nothing to move", true, false, 0, u"Yours, \u2026nabc"_s, false, kOwnHelp, false,
         u"Switch all"_s, false, false, u"Every Drive remote is on your client ID already."_s},
        {"an own client and three remotes to move", true, false, 3, u"Yours, \u2026nabc"_s, false, kOwnHelp,
         false, u"Switch all (3)"_s, true, true, move},
        {"a keyring that cannot answer and no client known", false, true, 1,
         RcloneKit::GoogleClientLoad::unavailableWords(), true, kSharedHelp, true, u"Switch all (1)"_s, false,
         false, u"Set up your own client ID first."_s},
        {"a keyring that cannot answer keeps the client known", true, true, 1, u"Yours, \u2026nabc"_s, true,
         kOwnHelp, false, u"Switch all (1)"_s, true, true, move},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The tail given here is what the value row shows after the ellipsis: "nabc" reads as
        // "Yours, …nabc".
        ClientHost host(row.own ? std::optional(ownClient(u"nabc"_s)) : std::nullopt);
        // Set before the section is built, because nothing calls `changed()` in this loop: the
        // block has to take its first state from the host on its own.
        host.unavailable = row.unavailable;
        host.candidates = row.candidates;
        QStringList opened;
        GoogleClientSection section(w.env, host, [&](ClientSheet s) { opened.append(word(s)); });
        EXPECT_EQ(section.inUseRow()->look().label, u"In use"_s);
        EXPECT_EQ(section.inUseRow()->valueLabel()->text(), row.value);
        EXPECT_EQ(section.inUseRow()->problemSign() != nullptr, row.problem);
        EXPECT_EQ(section.inUseRow()->look().help, row.help);
        EXPECT_EQ(section.tryAgainButton()->isVisibleTo(&section), row.unavailable);
        EXPECT_FALSE(section.guideButton()->look().emphasis);
        EXPECT_EQ(section.setupButton()->look().emphasis, row.setUpEmphasised);
        EXPECT_EQ(section.switchButton()->look().title, row.switchTitle);
        EXPECT_EQ(section.switchButton()->isOn(), row.switchOn);
        EXPECT_EQ(section.switchButton()->look().emphasis, row.switchEmphasised);
        // A missing tip fails here too, since an empty optional never equals a string.
        EXPECT_EQ(tipOf(*section.switchButton()), row.switchTip);

        section.guideButton()->click();
        section.setupButton()->click();
        // Clicked in each row, even where the button is off, to prove that an off button reports
        // nothing: the first row must yield guide and setup alone, the third guide, setup and
        // switchAll.
        section.switchButton()->click();
        QStringList expected{u"guide"_s, u"setup"_s};
        if (row.switchOn)
            expected.append(u"switchAll"_s);
        EXPECT_EQ(opened, expected);
        if (section.tryAgainButton()->isVisibleTo(&section))
            section.tryAgainButton()->click();
        // Where Try again is hidden this demands that no load was asked for, so neither building
        // the block nor pressing its other buttons may go to the keyring.
        EXPECT_EQ(host.calls.contains(u"loadGoogleClient"_s), row.unavailable);
    }
}

// Keeping or removing the client elsewhere redraws the block at once.
TEST(GoogleClientSection, SettingAndRemovingTheClientRedrawsTheBlock)
{
    FerrowTest::SheetEnv w;
    ClientHost host;
    host.candidates = 2;
    GoogleClientSection section(w.env, host, [](ClientSheet) {});
    // No layout or window gives the section a size here, so the test sets one before the pictures
    // are taken.
    section.resize(584, 120);
    FerrowTest::picture(section, u"shared"_s);
    // Assigning the field tells the section nothing; `changed()` does. The checks follow without a
    // turn of the event loop, so the redraw must be finished when that call returns.
    host.client = ownClient(u"wxyz"_s);
    host.changed();
    EXPECT_EQ(section.inUseRow()->valueLabel()->text(), u"Yours, \u2026wxyz"_s);
    EXPECT_EQ(section.inUseRow()->problemSign(), nullptr);
    EXPECT_EQ(section.inUseRow()->look().help, kOwnHelp);
    EXPECT_FALSE(section.setupButton()->look().emphasis);
    EXPECT_TRUE(section.switchButton()->isOn());
    EXPECT_TRUE(section.switchButton()->look().emphasis);
    const FerrowTest::Picture own = FerrowTest::picture(section, u"own"_s);
    EXPECT_EQ(FerrowTest::faults(own, section), QStringList());

    // The way back on the same section: the candidates are still 2, so the switch can go off only
    // because the client is gone.
    host.client.reset();
    host.changed();
    EXPECT_EQ(section.inUseRow()->valueLabel()->text(), u"rclone's shared one, retired during 2026"_s);
    EXPECT_NE(section.inUseRow()->problemSign(), nullptr);
    EXPECT_FALSE(section.switchButton()->isOn());
    EXPECT_EQ(tipOf(*section.switchButton()), u"Set up your own client ID first."_s);
}

TEST(GoogleClientSection, ASheetIsNamedByItsExactWord)
{
    EXPECT_EQ(word(ClientSheet::switchAll), u"switchAll"_s);
    EXPECT_EQ(fromWord<ClientSheet>(u"guide"), ClientSheet::guide);
    EXPECT_EQ(fromWord<ClientSheet>(u"setup"), ClientSheet::setup);
    EXPECT_EQ(fromWord<ClientSheet>(u"switchAll"), ClientSheet::switchAll);
    // Words match exactly, with no folding of case and no trimming: "Guide" and " setup" name no
    // sheet.
    for (const QString& other : {u"switchall"_s, u"Guide"_s, u"SETUP"_s, u""_s, u" setup"_s})
        EXPECT_EQ(fromWord<ClientSheet>(other), std::nullopt) << other.toStdString();
}

TEST(ClientSheets, OneSheetAtATimeAndSetUpInTheGuideGivesWayToTheSetupSheet)
{
    FerrowTest::SheetEnv w;
    ClientHost host;
    QWidget window;
    window.resize(680, 600);
    window.show();
    // Declared after the host and the window it works on, so it is destroyed before them.
    ClientSheets sheets(w.env, host, &window);

    sheets.open(ClientSheet::guide);
    ASSERT_EQ(sheets.shown(), ClientSheet::guide);
    // A QPointer turns null when the frame is destroyed, which is how the test sees later that the
    // guide is really gone.
    QPointer<SheetFrame> guide = sheets.frame();
    ASSERT_TRUE(guide);
    auto* steps = guide->findChild<ClientGuideSheet*>();
    ASSERT_NE(steps, nullptr);
    // The press comes from inside the sheet that is to go. `shown()` must name the new sheet at
    // once, while the old frame may be deleted later from the event loop, hence the waiting check
    // below.
    steps->stepButton(6)->click();
    EXPECT_EQ(sheets.shown(), ClientSheet::setup);
    ASSERT_TRUE(sheets.frame());
    EXPECT_NE(sheets.frame()->findChild<ClientSetupSheet*>(), nullptr);
    EXPECT_EQ(sheets.frame()->titleLabel()->text(), u"Set up your client ID"_s);
    QTRY_VERIFY(!guide);
    // This step leads to a sheet, so it must not have opened a page as well.
    EXPECT_TRUE(host.pages.opened.isEmpty());

    // Escape closes the setup sheet as Cancel does.
    QPointer<SheetFrame> setup = sheets.frame();
    QTest::keyClick(setup.data(), Qt::Key_Escape);
    EXPECT_EQ(sheets.shown(), std::nullopt);
    QTRY_VERIFY(!setup);

    // Without an own client the switch sheet does not open, and what was open stays.
    sheets.open(ClientSheet::guide);
    // The refusal has to come before the open sheet is closed; otherwise the user would be left
    // with no sheet at all.
    sheets.open(ClientSheet::switchAll);
    EXPECT_EQ(sheets.shown(), ClientSheet::guide);
    QTest::keyClick(sheets.frame(), Qt::Key_Escape);
    EXPECT_EQ(sheets.shown(), std::nullopt);
}
