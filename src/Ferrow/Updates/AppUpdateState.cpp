/*
 * Turns a self-update state into words: one for the journal, a sentence for the settings page, a
 * short readout and a banner for the top bar. The results depend on the arguments alone, except
 * that the time of a check is shown in the system's time zone. The banner falls back on the
 * readout, so a kind that gains a readout appears in the corner too.
 */
#include "Ferrow/Updates/AppUpdateState.h"

#include "Ferrow/Updates/UpdateText.h"
#include "RcloneKit/Util/Format.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace Ferrow {

using Kind = AppUpdateState::Kind;

QString AppUpdateState::journalWord(const AppUpdateState& state)
{
    switch (state.kind) {
    case Kind::idle:
        return u"idle"_s;
    case Kind::downloading:
        return u"downloading"_s;
    case Kind::ready:
        return u"ready"_s;
    case Kind::installing:
        return u"installing"_s;
    case Kind::available:
        return u"available"_s;
    case Kind::failed:
        return u"failed"_s;
    case Kind::off:
        return u"off"_s;
    case Kind::checking:
        return u"checking"_s;
    case Kind::offline:
        return u"offline"_s;
    case Kind::refused:
        return u"refused"_s;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind is left out.
    return u"idle"_s;
}

QString AppUpdateText::line(const AppUpdateState& state, bool enabled, const QDateTime&)
{
    // Empty when the state carries none. The failed case looks at the optional itself, because
    // there a missing version changes the meaning.
    const QString version = state.version.value_or(QString());
    switch (state.kind) {
    case Kind::idle:
        // A past check is reported even with the setting off; the setting chooses the words only
        // when there was none.
        if (state.checkedAt)
            return u"Up to date. Checked "_s +
                   RcloneKit::Format::dateTime(*state.checkedAt, QTimeZone::systemTimeZone()) + u"."_s;
        return enabled ? u"Not checked yet."_s : u"Automatic updates are off."_s;
    case Kind::downloading:
        if (state.fraction)
            return u"Downloading Ferrow "_s + version + u", "_s +
                   QString::number(UpdateText::percent(*state.fraction)) + u"%."_s;
        return u"Downloading Ferrow "_s + version + u"."_s;
    case Kind::ready:
        return u"Version "_s + version +
               u" is ready. It goes in when nothing has moved for a few minutes, or when you press Restart."_s;
    case Kind::installing:
        return u"Installing "_s + version + u". Ferrow restarts."_s;
    case Kind::available:
        // A copy that cannot replace itself is offered the install for this user instead.
        return u"Version "_s + version +
               u" is out, but this copy cannot replace itself where it is. Install it for this user."_s;
    case Kind::failed:
        if (state.version)
            return u"Version "_s + version +
                   u" did not start well and was put aside. Check now tries it again."_s;
        return u"The update did not work. Check now tries again."_s;
    case Kind::off:
        switch (state.off) {
        case AppUpdateState::Off::packageManager:
            return u"Ferrow is updated by your package manager"_s;
        case AppUpdateState::Off::notInThisBuild:
            return u"This build does not update itself"_s;
        // Leaves only the inner switch, for the general sentence after it.
        case AppUpdateState::Off::switchedOff:
            break;
        }
        return u"Automatic updates are off."_s;
    case Kind::checking:
        return u"Checking for a new version."_s;
    case Kind::offline:
        return u"Could not check. Will try again soon."_s;
    case Kind::refused:
        return u"The new version did not pass the checks, so it was not installed."_s;
    }
    return {};
}

// Kinds not named here give none, so a check under way or a failed one stays out of the corner as
// well.
std::optional<QString> AppUpdateText::readout(const AppUpdateState& state)
{
    switch (state.kind) {
    case Kind::downloading:
        return u"Downloading "_s + state.version.value_or(QString());
    case Kind::ready:
        return u"Ferrow "_s + state.version.value_or(QString()) + u" ready"_s;
    case Kind::installing:
        return u"Updating"_s;
    default:
        return std::nullopt;
    }
}

std::optional<AppUpdateBanner> AppUpdateText::banner(const AppUpdateState& state, bool installWhenIdle)
{
    using Banner = AppUpdateBanner::Kind;
    // This kind has no readout, so without this branch the corner would stay empty.
    if (state.kind == Kind::available)
        return AppUpdateBanner{Banner::status, u"Install for this user to update"_s};
    // Has to come before the readout, which also has text for this kind: the corner would then
    // show plain status and offer no action. The text here is the bare version, 1.4.0 and not
    // "Ferrow 1.4.0 ready".
    if (state.kind == Kind::ready)
        return AppUpdateBanner{installWhenIdle ? Banner::updateWhenIdle : Banner::updateNow,
                               state.version.value_or(QString())};
    if (const std::optional<QString> text = readout(state))
        return AppUpdateBanner{Banner::status, *text};
    return std::nullopt;
}

} // namespace Ferrow
