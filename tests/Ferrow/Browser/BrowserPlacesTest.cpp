// Places and history of a panel over a real tree of folders, and the remote panel's places.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"

#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using FerrowTest::spinUntil;

namespace {

RemoteLocation local(const QString& path)
{
    return LocalFolder::place(path);
}

// Each test gets its own temporary tree and panel. The panel is built on a reference to the host,
// so the host is declared before it and destroyed after it.
class LocalPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root folder exists by the time SetUp runs, so the tree below can be built from its
        // path.
        base = root.path();
        for (const char* folder : {"/a", "/a/inner", "/b", "/c"})
            QDir().mkpath(base + QString::fromUtf8(folder));
        QFile file(base + "/a/note.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The four bytes written here are the size the first test expects in the row of note.txt;
        // the file is closed when SetUp returns.
        file.write("note");
    }

    // Waits until the panel shows the listing of its open place.
    bool listed()
    {
        // A failed phase counts as listed too, which the test of a gone folder relies on. Both
        // conditions are asked because a listing can be under way while the phase is no longer
        // loading. The result is false when the time runs out, so callers assert it.
        return spinUntil(
            [&] { return panel.phase().kind != BrowserModel::Phase::Kind::loading && !panel.refreshing(); });
    }
    // With no place open the text "(none)" cannot equal a real path, so a comparison fails
    // readably instead of dereferencing an empty optional.
    QString at() const { return panel.location() ? panel.location()->path : QStringLiteral("(none)"); }
    // Cuts the temporary root off each path, so that base + "/a/inner" reads "/a/inner". This
    // works only for places below base.
    QStringList trail(const QList<RemoteLocation>& places) const
    {
        QStringList out;
        for (const RemoteLocation& place : places)
            out.append(place.path.mid(base.size()));
        return out;
    }

    QTemporaryDir root;
    QString base;
    FerrowTest::BrowserTestHost host;
    BrowserModel panel{host, BrowserModel::Side::local};
};

} // namespace

TEST_F(LocalPanel, HistoryTypedPathsRestoreAndTheSavedPlace)
{
    // This first place has nothing before it, so the history is still empty when the steps begin:
    // the first step finds just "/a" behind it.
    panel.go(local(base + "/a"));
    ASSERT_TRUE(listed());
    // The folder comes before the file, and the file in the inner folder is not a row of this one.
    ASSERT_EQ(panel.rows().size(), 2);
    EXPECT_EQ(panel.rows().at(0).name(), QStringLiteral("inner"));
    EXPECT_TRUE(panel.rows().at(0).isDir);
    EXPECT_EQ(panel.rows().at(1).size, 4);

    // Each step: what the panel does, then where it is and its history (back, forward).
    struct Step {
        const char* what;
        std::function<void()> act;
        QString place;
        QStringList back;
        QStringList forward;
        // A step with a message is one the panel must refuse: it shows that sentence and stays
        // where it was.
        std::optional<QString> message = std::nullopt;
    };
    const QString none = QStringLiteral("There is no folder on this computer by that name.");
    // The steps run in order on one panel, so each expected history builds on the step before and
    // a new step changes the expectations after it. The nearest place is the last in both lists:
    // two steps back from "/c" leave forward as "/c", "/b", and going forward then takes "/b" off
    // the end.
    const Step steps[] = {
        {"go to b", [&] { panel.go(local(base + "/b")); }, "/b", {"/a"}, {}},
        {"the open place again adds nothing", [&] { panel.go(local(base + "/b")); }, "/b", {"/a"}, {}},
        {"go to c", [&] { panel.go(local(base + "/c")); }, "/c", {"/a", "/b"}, {}},
        {"back", [&] { panel.goBack(); }, "/b", {"/a"}, {"/c"}},
        {"back again", [&] { panel.goBack(); }, "/a", {}, {"/c", "/b"}},
        {"back with nothing behind", [&] { panel.goBack(); }, "/a", {}, {"/c", "/b"}},
        {"forward", [&] { panel.goForward(); }, "/b", {"/a"}, {"/c"}},
        {"a new place empties forward",
         [&] { panel.go(local(base + "/a/inner")); },
         "/a/inner",
         {"/a", "/b"},
         {}},
        {"forward with nothing ahead", [&] { panel.goForward(); }, "/a/inner", {"/a", "/b"}, {}},
        {"typed with blanks and a trailing slash",
         [&] { panel.goToTyped(" \t" + base + "/c/ \t"); },
         "/c",
         {"/a", "/b", "/a/inner"},
         {}},
        {"typed file",
         [&] { panel.goToTyped(base + "/a/note.txt"); },
         "/c",
         {"/a", "/b", "/a/inner"},
         {},
         none},
        {"typed missing", [&] { panel.goToTyped(base + "/zz"); }, "/c", {"/a", "/b", "/a/inner"}, {}, none},
        {"typed relative",
         [&] { panel.goToTyped(QStringLiteral("a")); },
         "/c",
         {"/a", "/b", "/a/inner"},
         {},
         none},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // A sheet left by the previous refusal would end the wait below before this step had
        // answered.
        panel.setSheet(std::nullopt);
        step.act();
        // A refused step does not move the panel, so its place already matches before anything has
        // happened; such a step waits for the sheet instead. The other steps wait for the place.
        ASSERT_TRUE(
            spinUntil([&] { return step.message ? panel.sheet().has_value() : at() == base + step.place; }));
        ASSERT_TRUE(listed());
        EXPECT_EQ(at(), base + step.place);
        EXPECT_EQ(trail(panel.back()), step.back);
        EXPECT_EQ(trail(panel.forward()), step.forward);
        // The saved path follows history moves as well as new places, and a refused text leaves it
        // alone: it stays at "/c" through the last three steps.
        EXPECT_EQ(host.settings().lastMacPath(), base + step.place);
        if (step.message) {
            ASSERT_TRUE(panel.sheet().has_value());
            // A message sheet's id is "message-" followed by its text, so comparing ids compares
            // the sentence.
            EXPECT_EQ(panel.sheet()->id(), QStringLiteral("message-") + *step.message);
        } else {
            EXPECT_FALSE(panel.sheet().has_value());
        }
    }

    // "~" is the home folder.
    panel.goToTyped(QStringLiteral("~"));
    ASSERT_TRUE(spinUntil([&] { return at() == QDir::homePath(); }));

    // At the next launch the saved folder opens; a gone one gives the home folder.
    {
        // The new panel shares the host and so its settings, which is how it learns the folder
        // saved here.
        host.settings().setLastMacPath(base + "/a/inner");
        BrowserModel next(host, BrowserModel::Side::local);
        next.restoreLastPlace();
        ASSERT_TRUE(spinUntil([&] { return next.location().has_value(); }));
        EXPECT_EQ(next.location()->path, base + "/a/inner");
        // Restoring is not a move: the user finds nothing to go back to.
        EXPECT_TRUE(next.back().isEmpty());
    }
    {
        // This folder was never created, so the saved path is well formed but leads nowhere.
        host.settings().setLastMacPath(base + "/gone");
        BrowserModel next(host, BrowserModel::Side::local);
        next.restoreLastPlace();
        ASSERT_TRUE(spinUntil([&] { return next.location().has_value(); }));
        EXPECT_EQ(next.location()->path, QDir::homePath());
    }
}

TEST_F(LocalPanel, AGoneFolderFailsWithItsSentenceAWarningFirstThenInfo)
{
    FerrowTest::JournalCapture journal;
    QDir().mkpath(base + "/soon gone");
    panel.go(local(base + "/soon gone"));
    // The folder must be listed once while it exists, so that the failures below come from the
    // refreshes.
    ASSERT_TRUE(listed());
    QDir(base + "/soon gone").removeRecursively();
    // Two refreshes meet the same failure. The first is journaled as a warning with "again" false,
    // the repeat as info with "again" true, so a lasting fault does not fill the journal with
    // warnings.
    for (int round = 0; round < 2; ++round) {
        panel.refresh();
        // Waiting in each round keeps the refreshes apart, so two failures are journaled.
        ASSERT_TRUE(listed());
    }
    EXPECT_EQ(panel.phase(),
              BrowserModel::Phase::failed(QStringLiteral("That folder is not on this computer any more.")));
    // The sentence is carried by the phase alone; failure() stays empty for a missing local
    // folder.
    EXPECT_FALSE(panel.failure().has_value());
    const auto failed = journal.take(QStringLiteral("browse.list_failed"));
    ASSERT_EQ(failed.size(), 2);
    EXPECT_EQ(failed[0].level, JournalLevel::warning);
    EXPECT_FALSE(FerrowTest::fieldOf(failed[0], "again").toBool());
    EXPECT_EQ(failed[1].level, JournalLevel::info);
    EXPECT_TRUE(FerrowTest::fieldOf(failed[1], "again").toBool());
    EXPECT_EQ(FerrowTest::fieldOf(failed[1], "cause").text(), QStringLiteral("mac_folder"));
}

TEST_F(LocalPanel, ForgettingARemoteLeavesTheLocalPanelAlone)
{
    panel.go(local(base + "/a"));
    ASSERT_TRUE(listed());
    panel.forget(QStringLiteral("gd"));
    EXPECT_EQ(at(), base + "/a");
    EXPECT_EQ(panel.rows().size(), 2);
}

TEST(RemotePanel, PlacesHistoryAndForgettingARemote)
{
    FerrowTest::BrowserTestHost host;
    host.addRemote(QStringLiteral("gd"), QStringLiteral("drive"));
    host.addRemote(QStringLiteral("box"), QStringLiteral("sftp"));
    // This makes open("gd") further down lead to the shared items instead of the remote's root.
    host.sharedWithMe.insert(QStringLiteral("gd"));
    // Without rclone the panel fails at once, runs nothing and journals nothing.
    FerrowTest::JournalCapture journal;
    BrowserModel panel(host, BrowserModel::Side::remote);
    // With no place open, a typed text must name a known remote.
    panel.goToTyped(QStringLiteral("nothere:x"));
    // Nothing is waited for here: the sheet is already set when goToTyped returns.
    ASSERT_TRUE(panel.sheet().has_value());
    EXPECT_EQ(panel.sheet()->id(), QStringLiteral("message-There is no remote by that name."));
    EXPECT_FALSE(panel.location().has_value());

    panel.go(RemoteLocation(QStringLiteral("gd"), QStringLiteral("Work")));
    EXPECT_EQ(panel.phase(), BrowserModel::Phase::failed(RcloneError::notInstalled().errorDescription()));
    EXPECT_FALSE(panel.refreshing());
    EXPECT_TRUE(journal.take(QStringLiteral("browse.list_failed")).isEmpty());
    // The place is saved although its listing failed.
    EXPECT_EQ(host.settings().lastRemote(), QStringLiteral("gd"));
    EXPECT_EQ(host.settings().lastPath(), QStringLiteral("Work"));

    panel.go(RemoteLocation(QStringLiteral("gd"), QString(), true));
    EXPECT_EQ(host.settings().lastPath(), QString());
    EXPECT_TRUE(panel.atSharedWithMeTop());
    // The part before the colon names the remote and the rest is its path, here "box" and
    // "/srv/files", so a typed text can leave the remote that is open.
    panel.goToTyped(QStringLiteral("box:/srv/files"));
    EXPECT_EQ(panel.location(), RemoteLocation(QStringLiteral("box"), QStringLiteral("/srv/files")));
    panel.open(QStringLiteral("gd"));
    EXPECT_EQ(panel.location(), RemoteLocation(QStringLiteral("gd"), QString(), true));
    // Behind the open place are gd's Work, gd's shared top and box's /srv/files. The refused
    // "nothere:x" added nothing.
    EXPECT_EQ(panel.back().size(), 3);

    // Forgetting a remote that is not open only cleans up.
    panel.forget(QStringLiteral("box"));
    // Only the entry of box leaves the history; the two of gd remain.
    EXPECT_EQ(panel.back().size(), 2);
    EXPECT_TRUE(panel.location().has_value());
    // Forgetting the open remote closes the panel; the settings forget it too.
    panel.forget(QStringLiteral("gd"));
    EXPECT_FALSE(panel.location().has_value());
    EXPECT_TRUE(panel.back().isEmpty());
    EXPECT_EQ(panel.phase(), BrowserModel::Phase::idle());
    // The saved remote was gd, the one just forgotten, so its path goes with it.
    EXPECT_FALSE(host.settings().lastRemote().has_value());
    EXPECT_FALSE(host.settings().lastPath().has_value());

    // The launch restores only a remote that still exists.
    host.settings().setLastRemote(QStringLiteral("gone"));
    panel.restoreLastPlace();
    EXPECT_FALSE(panel.location().has_value());
    host.settings().setLastRemote(QStringLiteral("box"));
    host.settings().setLastPath(QStringLiteral("/srv"));
    // The same panel restores again after a refused restore, and this time box is among the host's
    // remotes.
    panel.restoreLastPlace();
    EXPECT_EQ(panel.location(), RemoteLocation(QStringLiteral("box"), QStringLiteral("/srv")));
}
