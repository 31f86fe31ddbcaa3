#include "RcloneKit/Journal/JournalWords.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RcloneInstall.h"
#include "RcloneKit/Transfer/JobPlan.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

QString JournalWords::of(const RcloneError& error)
{
    static const char* const words[] = {"could_not_start", "failed",          "sign_in_expired",
                                        "client_refused",  "unreadable",      "config_missing",
                                        "not_installed",   "password_needed", "password_wrong",
                                        "offline",         "cancelled"};
    static_assert(std::size(words) == std::variant_size_v<RcloneError::Case>);
    return QString::fromLatin1(words[error.kind().index()]);
}

JournalFields JournalWords::fields(const JobPlan& plan)
{
    return {
        {u"id"_s, JournalValue::id(plan.id)},
        {u"kind"_s, JournalValue::word(JobKinds::word(plan.kind))},
        {u"files"_s, JournalValue::integer(plan.filesFrom ? plan.filesFrom->size() : -1)},
        {u"src"_s, JournalValue::location(plan.source)},
        {u"dst"_s, JournalValue::location(plan.destination)},
        {u"records"_s, JournalValue::boolean(plan.recordsFiles)},
        {u"keeps"_s, JournalValue::boolean(plan.keepsExisting)},
        {u"cmd"_s, JournalValue::command(plan.arguments)},
    };
}

JournalFields JournalWords::fields(const RcloneInstall& install)
{
    QString place = u"other"_s;
    if (install.origin == RcloneInstall::Origin::ferrow)
        place = u"app_copy"_s;
    else if (install.url.startsWith(u"/home/linuxbrew/.linuxbrew"))
        place = u"homebrew"_s;
    else if (install.url.startsWith(u"/usr/local"))
        place = u"usr_local"_s;
    else if (install.url.startsWith(u"/usr/bin"))
        place = u"system"_s;
    return {
        {u"version"_s, JournalValue::word(install.version)},
        {u"place"_s, JournalValue::word(place)},
        {u"arch"_s, JournalValue::word(install.arch ? RcloneArchs::raw(*install.arch) : u"unknown"_s)},
    };
}

} // namespace RcloneKit
