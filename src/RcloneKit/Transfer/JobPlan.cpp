#include "RcloneKit/Transfer/JobPlan.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

QString JobKinds::word(JobPlan::Kind kind)
{
    switch (kind) {
    case JobPlan::Kind::download:
        return QStringLiteral("download");
    case JobPlan::Kind::upload:
        return QStringLiteral("upload");
    case JobPlan::Kind::delete_:
        return QStringLiteral("delete");
    }
    return {};
}

std::optional<JobPlan::Kind> JobKinds::fromWord(const QString& word)
{
    for (const auto kind : {JobPlan::Kind::download, JobPlan::Kind::upload, JobPlan::Kind::delete_})
        if (JobKinds::word(kind) == word)
            return kind;
    return std::nullopt;
}

JournalFields JobPlan::fields() const
{
    return {
        {u"id"_s, JournalValue::id(id)},
        {u"kind"_s, JournalValue::word(JobKinds::word(kind))},
        {u"files"_s, JournalValue::integer(filesFrom ? filesFrom->size() : -1)},
        {u"src"_s, JournalValue::location(source)},
        {u"dst"_s, JournalValue::location(destination)},
        {u"records"_s, JournalValue::boolean(recordsFiles)},
        {u"keeps"_s, JournalValue::boolean(keepsExisting)},
        {u"cmd"_s, JournalValue::command(arguments)},
    };
}

} // namespace RcloneKit
