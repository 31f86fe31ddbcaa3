#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QList>
#include <QString>
#include <optional>

namespace Ferrow {

// The pages of the settings window, in the order of its tab strip. Stored and compared by case name.
enum class SettingsTab { transfers, defaults, accounts, updates, web };
std::span<const RcloneKit::EnumWord<SettingsTab>> enumWords(SettingsTab);

namespace SettingsTabs {

struct Face {
    QString title;
    QString icon;
    QString tip;
};
Face face(SettingsTab tab);
QString word(SettingsTab tab);
std::optional<SettingsTab> fromWord(const QString& word);
// Every page, in strip order.
QList<SettingsTab> all();
// The pages the strip offers in this application.
QList<SettingsTab> shown();

} // namespace SettingsTabs

} // namespace Ferrow
