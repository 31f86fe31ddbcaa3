/*
 * Checks the wording shown for an update state, from a table with no model, clock or disk
 * involved. Each row gives a state and two switches and is put through three separate functions:
 * the sentence, the short readout and the banner. The sentence depends on whether updates are
 * enabled, the banner on whether an install is waiting, and the readout on the state alone.
 */
#include "Ferrow/Updates/AppUpdateState.h"

#include "support/QStringPrinter.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;
using Banner = AppUpdateBanner::Kind;

TEST(AppUpdateText, EachStateHasItsSentenceReadoutAndBanner)
{
    const QDateTime now(QDate(2026, 3, 5), QTime(9, 7), QTimeZone::utc());
    const struct {
        AppUpdateState state;
        // Matters for a state that does not itself say it is off: idle with this false reads
        // "Automatic updates are off." instead of "Not checked yet."
        bool enabled;
        // Turns the banner of a ready version from updateNow into updateWhenIdle; its sentence and
        // readout stay the same.
        bool waiting;
        // The downloaded share is rounded to a whole percent: 0.375 gives 38%, and 0.999 already
        // gives 100% before the download is complete. Without a share the sentence has no number.
        QString line;
        // Leaves the percentage out, so it stays the same while a download moves on. Empty means
        // there is nothing to show.
        std::optional<QString> readout;
        // A status banner carries its finished text, the two update banners only the version. An
        // available version has a banner but no readout, so neither can be derived from the other.
        std::optional<AppUpdateBanner> banner;
    } rows[] = {
        {AppUpdateState::idle(), true, false, u"Not checked yet."_s, {}, {}},
        {AppUpdateState::idle(), false, false, u"Automatic updates are off."_s, {}, {}},
        {AppUpdateState::switchedOff(), true, false, u"Automatic updates are off."_s, {}, {}},
        {AppUpdateState::switchedOff(AppUpdateState::Off::packageManager),
         true,
         false,
         u"Ferrow is updated by your package manager"_s,
         {},
         {}},
        {AppUpdateState::switchedOff(AppUpdateState::Off::notInThisBuild),
         true,
         false,
         u"This build does not update itself"_s,
         {},
         {}},
        {AppUpdateState::downloading(u"2.1"_s), true, false, u"Downloading Ferrow 2.1."_s,
         u"Downloading 2.1"_s, AppUpdateBanner{Banner::status, u"Downloading 2.1"_s}},
        {AppUpdateState::downloading(u"2.1"_s, 0.375), true, false, u"Downloading Ferrow 2.1, 38%."_s,
         u"Downloading 2.1"_s, AppUpdateBanner{Banner::status, u"Downloading 2.1"_s}},
        {AppUpdateState::downloading(u"2.1"_s, 0.999), true, false, u"Downloading Ferrow 2.1, 100%."_s,
         u"Downloading 2.1"_s, AppUpdateBanner{Banner::status, u"Downloading 2.1"_s}},
        {AppUpdateState::ready(u"2.1"_s), true, false,
         u"Version 2.1 is ready. It goes in when nothing has moved for a few minutes, or when you press Restart."_s,
         u"Ferrow 2.1 ready"_s, AppUpdateBanner{Banner::updateNow, u"2.1"_s}},
        {AppUpdateState::ready(u"2.1"_s), true, true,
         u"Version 2.1 is ready. It goes in when nothing has moved for a few minutes, or when you press Restart."_s,
         u"Ferrow 2.1 ready"_s, AppUpdateBanner{Banner::updateWhenIdle, u"2.1"_s}},
        {AppUpdateState::installing(u"2.1"_s), true, false, u"Installing 2.1. Ferrow restarts."_s,
         u"Updating"_s, AppUpdateBanner{Banner::status, u"Updating"_s}},
        {AppUpdateState::available(u"2.1"_s),
         true,
         false,
         u"Version 2.1 is out, but this copy cannot replace itself where it is. Install it for this user."_s,
         {},
         AppUpdateBanner{Banner::status, u"Install for this user to update"_s}},
        {AppUpdateState::failed(u"2.1"_s),
         true,
         false,
         u"Version 2.1 did not start well and was put aside. Check now tries it again."_s,
         {},
         {}},
        {AppUpdateState::failed(), true, false, u"The update did not work. Check now tries again."_s, {}, {}},
        {AppUpdateState::checking(), true, false, u"Checking for a new version."_s, {}, {}},
        {AppUpdateState::offline(), true, false, u"Could not check. Will try again soon."_s, {}, {}},
        {AppUpdateState::refused(),
         true,
         false,
         u"The new version did not pass the checks, so it was not installed."_s,
         {},
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        EXPECT_EQ(AppUpdateText::line(row.state, row.enabled, now), row.line);
        EXPECT_EQ(AppUpdateText::readout(row.state), row.readout);
        EXPECT_EQ(AppUpdateText::banner(row.state, row.waiting), row.banner);
    }
    // Kept out of the table because the rest of the sentence depends on how the time is written;
    // only the fixed beginning is compared.
    EXPECT_TRUE(
        AppUpdateText::line(AppUpdateState::idle(now), true, now).startsWith(u"Up to date. Checked "_s));
}
