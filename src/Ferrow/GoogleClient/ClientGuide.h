#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace Ferrow {

// The eight steps that make a Google client of one's own in the Google Cloud console, read by the
// step guide alone: what to do, the button that opens the console's page for it, the warnings under
// two steps and the tips of the buttons.
namespace ClientGuide {

struct Step {
    QString words;
    // Empty for a step without a button.
    QString button;
    // The console page the button opens; none for the step that leads back to the setup sheet.
    std::optional<QUrl> url;
};

// In the order they are done.
const QList<Step>& steps();
// A warning under the words of a step, by step number counted from 1.
const QHash<int, QString>& marks();
// The tip of each step's button, by position.
const QStringList& tips();
// The three Drive scopes rclone asks for, joined by commas without blanks, as the console's "Manually
// add scopes" field takes them.
QString scopes();
// The step whose button also copies the scopes.
inline constexpr int scopesStep = 5;

} // namespace ClientGuide

} // namespace Ferrow
