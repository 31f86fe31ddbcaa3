#include "RcloneKit/Transfer/JobPlan.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

JournalFields JobPlan::fields() const
{
    return {
        {u"id"_s, JournalValue::id(id)},
        {u"kind"_s, JournalValue::word(word(kind))},
        {u"files"_s, JournalValue::integer(filesFrom ? filesFrom->size() : -1)},
        {u"src"_s, JournalValue::location(source)},
        {u"dst"_s, JournalValue::location(destination)},
        {u"records"_s, JournalValue::boolean(recordsFiles)},
        {u"keeps"_s, JournalValue::boolean(keepsExisting)},
        {u"cmd"_s, JournalValue::command(arguments)},
    };
}

} // namespace RcloneKit
