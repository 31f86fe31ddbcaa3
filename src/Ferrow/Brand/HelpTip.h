#pragma once

#include <QKeySequence>
#include <QString>
#include <optional>

namespace Ferrow {

// Where a tip's bubble prefers to open beside its control; it flips when it does not fit.
enum class TipSide { above, below };

// What a control's bubble says: its text and, when given, a shortcut shown as a badge.
struct TipText {
    QString text;
    std::optional<QString> keys;
    TipSide side = TipSide::below;
    bool operator==(const TipText&) const = default;
};

// A shortcut as a tip shows it, the way this desktop writes keys ("Ctrl+L", "Alt+Left").
inline QString tipKeys(const QKeySequence& keys)
{
    return keys.toString(QKeySequence::NativeText);
}

} // namespace Ferrow
