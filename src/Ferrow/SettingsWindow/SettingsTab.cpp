#include "Ferrow/SettingsWindow/SettingsTab.h"

using namespace Qt::StringLiterals;

namespace Ferrow {

std::span<const RcloneKit::EnumWord<SettingsTab>> enumWords(SettingsTab)
{
    static constexpr RcloneKit::EnumWord<SettingsTab> words[] = {
        {SettingsTab::transfers, "transfers"},
        {SettingsTab::defaults, "defaults"},
        {SettingsTab::accounts, "accounts"},
        {SettingsTab::updates, "updates"},
        {SettingsTab::web, "web"},
    };
    return words;
}

namespace SettingsTabs {

Face face(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::transfers:
        return {
            u"Transfers"_s, u"arrow.up.arrow.down"_s,
            u"How many files go at once, the speed test, files that are there already, and notifications."_s};
    case SettingsTab::defaults:
        return {u"Defaults"_s, u"slider.horizontal.3"_s,
                u"The folders and the rclone options every upload and download starts from."_s};
    case SettingsTab::accounts:
        return {u"Accounts"_s, u"person.text.rectangle"_s,
                u"Finding who each remote is signed in as, your Google client ID, the daily upload limit, "
                u"rclone's configuration file, and the log for finding problems."_s};
    case SettingsTab::updates:
        return {u"Updates"_s, u"arrow.down.circle"_s,
                u"Keeping Ferrow and rclone up to date, and which rclone is in use."_s};
    case SettingsTab::web:
        return {u"Web"_s, u"antenna.radiowaves.left.and.right"_s,
                u"Watching and steering Ferrow from the web page: the link, and the folders the page may "
                u"upload from."_s};
    }
    return {};
}

QString word(SettingsTab tab)
{
    return RcloneKit::word(tab);
}

std::optional<SettingsTab> fromWord(const QString& word)
{
    return RcloneKit::fromWord<SettingsTab>(word);
}

QList<SettingsTab> all()
{
    return {SettingsTab::transfers, SettingsTab::defaults, SettingsTab::accounts, SettingsTab::updates,
            SettingsTab::web};
}

QList<SettingsTab> shown()
{
    return all();
}

} // namespace SettingsTabs

} // namespace Ferrow
