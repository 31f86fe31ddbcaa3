/*
 * Sorts a journal event by area, then by name, into a start mark, an end mark or none, and keeps
 * no state between calls. Upload events all share one name, so their fields decide instead, looked
 * up and compared by the two helpers.
 */
#include "RcloneKit/Journal/TaskMark.h"

namespace RcloneKit {

namespace {
// If a key occurs twice, the first entry wins. The pointer refers into the caller's list, so it
// must not outlive it.
const JournalValue* firstField(const JournalFields& fields, QStringView key)
{
    for (const JournalField& field : fields) {
        if (field.key == key)
            return &field.value;
    }
    return nullptr;
}

// Accepts null, so a missing field simply fails to match.
bool isWord(const JournalValue* value, QStringView word)
{
    return value && value->kind() == JournalValue::Kind::word && value->text() == word;
}
} // namespace

std::optional<TaskMark> TaskMarks::of(JournalArea area, const QString& name, const JournalFields& fields)
{
    switch (area) {
    case JournalArea::compare:
        if (name == u"start")
            return TaskMark::started;
        if (name == u"end")
            return TaskMark::ended;
        return std::nullopt;
    case JournalArea::transfer:
        if (name == u"start" || name == u"tune_start")
            return TaskMark::started;
        if (name == u"end" || name == u"tune_end")
            return TaskMark::ended;
        return std::nullopt;
    case JournalArea::upload: {
        if (name != u"state")
            return std::nullopt;
        const JournalValue* to = firstField(fields, u"to");
        if (isWord(to, u"uploading")) {
            const JournalValue* pass = firstField(fields, u"pass");
            // With "to" as "uploading", pass 1 gives a start, while pass 2 or an absent or
            // non-integer pass gives no mark.
            if (pass && pass->kind() == JournalValue::Kind::integer && pass->toInt() == 1)
                return TaskMark::started;
            return std::nullopt;
        }
        if (isWord(to, u"finished") || isWord(to, u"failed"))
            return TaskMark::ended;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace RcloneKit
