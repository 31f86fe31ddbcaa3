#include "RcloneKit/Transfer/JobPlan.h"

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

} // namespace RcloneKit
