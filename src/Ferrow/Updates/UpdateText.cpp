/*
 * Puts the rclone updater's state into sentences for the user. The functions keep nothing between
 * calls: they choose by the state's kind and fill in version, time, percent or program path. The
 * settings line is pieced together from a beginning and an ending, with the helpers for retry and
 * hold supplying the ending. The switches have no default branch, so a compiler can warn when a
 * new kind is left out, and the return after each one covers values outside the enum.
 */
#include "Ferrow/Updates/UpdateText.h"

#include "RcloneKit/Util/Format.h"

#include <QTimeZone>
#include <cmath>

using namespace Qt::StringLiterals;
using RcloneKit::UpdateFailure;
using RcloneKit::UpdateState;
using Kind = RcloneKit::UpdateState::Kind;

namespace Ferrow::UpdateText {

namespace {

QString when(const QDateTime& moment)
{
    return RcloneKit::Format::dateTime(moment, QTimeZone::systemTimeZone());
}

// The endings start with a space because they follow the failure's own full sentence.
QString retryEnding(UpdateFailure::Retry retry)
{
    switch (retry) {
    case UpdateFailure::Retry::soon:
        return u" Will try again in an hour."_s;
    case UpdateFailure::Retry::later:
        return u" Will try again tomorrow."_s;
    case UpdateFailure::Retry::blocked:
        return u" Will skip this version for a week."_s;
    }
    return {};
}

// Continues "Version 1.2.3" in line(), hence the leading space and the small letter. No hold still
// means waiting, so that case names the general condition.
QString holdEnding(std::optional<UpdateHold> hold)
{
    if (!hold)
        return u" is ready. It installs when no upload is running or waiting."_s;
    switch (*hold) {
    case UpdateHold::transfers:
        return u" is ready. It installs when the transfers are done."_s;
    case UpdateHold::scheduledUpload:
        return u" is ready. It installs after the scheduled upload."_s;
    case UpdateHold::overdueUpload:
        return u" is ready. An upload that missed its time is holding it back."_s;
    }
    return {};
}

} // namespace

int percent(double fraction)
{
    // NaN fails no ordinary comparison in a useful way and has no defined rounding to a whole
    // number, so it is caught here. Infinity gives 0 too, not 100.
    if (!std::isfinite(fraction) || fraction <= 0)
        return 0;
    // Capping comes before scaling: 1.7 becomes 1.0 and gives 100. 0.125 gives 12.5 and rounds to
    // 13, while 0.996 already shows as 100.
    return int(std::lround(std::min(fraction, 1.0) * 100.0));
}

QString line(const UpdateState& state, bool enabled, const QDateTime&, std::optional<UpdateHold> hold)
{
    switch (state.kind()) {
    case Kind::upToDate:
        return u"Up to date. Checked "_s + when(state.at()) + u"."_s;
    case Kind::waiting:
        return u"Version "_s + state.version() + holdEnding(hold);
    case Kind::downloading:
        // The fraction can be absent, and then the sentence names the version without a percent.
        if (state.fraction())
            return u"Downloading "_s + state.version() + u", "_s +
                   QString::number(percent(*state.fraction())) + u"%."_s;
        return u"Downloading "_s + state.version() + u"."_s;
    case Kind::verifying:
        return u"Checking the download."_s;
    case Kind::installing:
        return u"Installing "_s + state.version() + u"."_s;
    case Kind::installed:
        return u"Updated to "_s + state.version() + u" on "_s + when(state.at()) + u"."_s;
    case Kind::failed:
        // A build that cannot prove a download would only fail again: no promise of another try.
        if (state.failure()->kind() == UpdateFailure::Case::noReleaseKey)
            return state.failure()->plain();
        // Another try is promised only while automatic updates are on. This branch relies on a
        // failed state carrying its failure.
        return state.failure()->plain() + (enabled ? retryEnding(state.failure()->retry()) : QString());
    case Kind::current:
        return enabled ? u"Not checked yet."_s : u"Automatic updates are off."_s;
    case Kind::checking:
        return u"Checking for a new version."_s;
    }
    return {};
}

QString missingLine(const UpdateState& state, bool automatic)
{
    switch (state.kind()) {
    // While no rclone is present, any step under way, waiting included, is told as the first
    // fetch.
    case Kind::waiting:
    case Kind::downloading:
    case Kind::verifying:
    case Kind::installing:
    case Kind::checking:
        return u"Getting rclone for the first time."_s;
    case Kind::failed:
        if (state.failure()->kind() == UpdateFailure::Case::offline)
            return u"No internet connection. Ferrow needs it once to get rclone."_s;
        return state.failure()->plain();
    case Kind::current:
        // With automatic updates off no fetch is announced, so the sentence states just that
        // rclone is absent.
        return automatic ? u"Getting rclone for the first time."_s
                         : u"rclone was not found on this computer."_s;
    case Kind::upToDate:
    case Kind::installed:
        return u"rclone was not found on this computer."_s;
    }
    return {};
}

QString source(const RcloneKit::RcloneInstall& install, const std::optional<QString>& chosenPath,
               const QString& resolvedPath)
{
    // The order decides when several answers fit: Ferrow's own copy first, then the user's choice,
    // then Homebrew. A Homebrew program the user picked is therefore shown as chosen.
    if (install.origin == RcloneKit::RcloneInstall::Origin::ferrow)
        return u"Ferrow's own copy, from rclone.org"_s;
    if (chosenPath && *chosenPath == install.url)
        return u"Chosen by you: "_s + install.url;
    // Homebrew links its programs from a bin folder into its Cellar, so /opt/homebrew/bin/rclone
    // is recognised by its resolved path. The Linux prefix is tested on the path as found.
    if (resolvedPath.contains(u"/Cellar/"_s) || install.url.startsWith(u"/home/linuxbrew/"_s))
        return u"Homebrew: "_s + install.url;
    return u"Found on this computer: "_s + install.url;
}

std::optional<QString> whyCheckIsOff(const UpdateState& state)
{
    switch (state.kind()) {
    case Kind::waiting:
        return u"Waiting for transfers to finish."_s;
    case Kind::downloading:
    case Kind::verifying:
    case Kind::installing:
    case Kind::checking:
        return u"Already working on it. Wait until it is done."_s;
    // A failed state leaves the button usable, so the user can try again without waiting for the
    // schedule.
    case Kind::upToDate:
    case Kind::installed:
    case Kind::failed:
    case Kind::current:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace Ferrow::UpdateText
