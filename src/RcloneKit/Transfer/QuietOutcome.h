#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QJsonObject>
#include <optional>

namespace RcloneKit {

// How an upload task's wait for its folders to go quiet ended: not waited for, quiet after a while,
// or given up at the cap and gone ahead all the same. Its JSON form is kept in the upload-task store.
struct QuietOutcome {
    enum class Case { notChecked, quiet, gaveUp };
    Case is = Case::notChecked;
    // Whole seconds the wait took; 0 for notChecked.
    qint64 waited = 0;

    static QuietOutcome notChecked() { return {Case::notChecked, 0}; }
    static QuietOutcome quiet(qint64 waited) { return {Case::quiet, waited}; }
    static QuietOutcome gaveUp(qint64 waited) { return {Case::gaveUp, waited}; }

    // One key, the case's word: {"notChecked": {}}, {"quiet": {"waited": 31}}.
    QJsonObject toJson() const;
    // Exactly one key of a case (others are passed over), with a whole "waited" for quiet and gaveUp.
    static std::optional<QuietOutcome> fromJson(const QJsonObject& object);

    bool operator==(const QuietOutcome&) const = default;
};

inline std::span<const EnumWord<QuietOutcome::Case>> enumWords(QuietOutcome::Case)
{
    using enum QuietOutcome::Case;
    static constexpr EnumWord<QuietOutcome::Case> words[] = {
        {notChecked, "notChecked"}, {quiet, "quiet"}, {gaveUp, "gaveUp"}};
    return words;
}

} // namespace RcloneKit
