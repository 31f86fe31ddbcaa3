#include "Ferrow/Launch/JournalLaunch.h"

#include "Ferrow/Launch/PowerProfile.h"
#include "RcloneKit/Core/ShellWords.h"
#include "RcloneKit/Journal/JournalTagKey.h"
#include "RcloneKit/Tuning/SpeedPlan.h"
#include "RcloneKit/Util/AppPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QUuid>
#include <algorithm>
#include <cstdlib>
#include <mutex>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow::JournalLaunch {

namespace {

int wordCount(const QString& options)
{
    return int(ShellWords::split(options).size());
}

} // namespace

Facts Facts::current(const QStringList& arguments)
{
    Facts facts;
    facts.appVersion = QStringLiteral(FERROW_VERSION);
    // Builds carry no build number of their own yet.
    facts.build = u"unknown"_s;
    facts.appFolder = QCoreApplication::applicationDirPath();
    facts.arguments = arguments;
    facts.home = QDir::homePath();
    facts.sources.lowPower = PowerProfile::lowPower();
    facts.freeBytes = [](const QString& path) { return JournalFacts::freeDiskBytes(path); };
    return facts;
}

QString placeOfApp(const QString& path, const QString& home)
{
    return AppPlace::word(path, home);
}

QString argsWord(const QStringList& arguments)
{
    QStringList switches;
    for (const QString& argument : arguments.mid(1))
        if (argument.startsWith(u"--"_s))
            switches.append(argument);
    if (switches.isEmpty())
        return u"none"_s;
    if (switches == QStringList{u"--after-update"_s})
        return u"after_update"_s;
    return u"other"_s;
}

JournalFields fields(const AppSettings& settings, const Facts& facts)
{
    const auto word = JournalValue::word;
    const auto integer = [](qint64 n) { return JournalValue::integer(n); };
    const auto boolean = JournalValue::boolean;
    JournalFields out{{u"app"_s, word(facts.appVersion.isEmpty() ? u"unknown"_s : facts.appVersion)},
                      {u"build"_s, word(facts.build.isEmpty() ? u"unknown"_s : facts.build)},
                      {u"installed_in"_s, word(placeOfApp(facts.appFolder, facts.home))},
                      {u"args"_s, word(argsWord(facts.arguments))}};
    out.append(JournalFacts::system(facts.sources));
    if (facts.freeBytes)
        if (const std::optional<qint64> free = facts.freeBytes(facts.home))
            out.append({u"disk_free"_s, JournalValue::bytes(*free)});

    const SpeedRecords records = speedRecords(settings.speedRecords());
    const auto tested = std::count_if(records.begin(), records.end(),
                                      [](const SpeedRecord& record) { return record.isTested(); });
    const std::optional<QString> configPath = settings.configPath();
    out.append({
        {u"set.speed_tested"_s, integer(tested)},
        {u"set.speed_pins"_s, integer(settings.speedPins().size())},
        {u"set.jobs"_s, integer(settings.simultaneousJobs())},
        {u"set.notify"_s, boolean(settings.notifyWhenFinished())},
        {u"set.keep_rclone_updated"_s, boolean(settings.keepRcloneUpdated())},
        {u"set.keep_app_updated"_s, boolean(settings.keepFerrowUpdated())},
        {u"set.detect_accounts"_s, boolean(settings.detectAccounts())},
        {u"set.web_control"_s, boolean(settings.webControlOn())},
        {u"set.detailed_log"_s, boolean(settings.detailedLog())},
        {u"set.send_log"_s, boolean(settings.sendLog())},
        {u"set.when_file_exists"_s, word(RcloneKit::word(settings.whenFileExists()))},
        {u"set.config_custom"_s, boolean(configPath && !configPath->isEmpty())},
        {u"set.rclone_by_hand"_s, boolean(settings.rclonePath().has_value())},
        {u"set.options"_s, integer(wordCount(settings.rcloneOptions()))},
        {u"set.download_options"_s, integer(wordCount(settings.downloadOptions()))},
        {u"set.upload_options"_s, integer(wordCount(settings.uploadOptions()))},
        {u"set.download_folder"_s, boolean(!settings.downloadFolder().isEmpty())},
        {u"set.upload_folder"_s, boolean(!settings.uploadFolder().isEmpty())},
    });
    return out;
}

Journal::PreviousRun start(const QString& folder, const AppSettings& settings, const Facts& facts,
                           Journal::Others others, const Joins& joins)
{
    const std::shared_ptr<JournalWriter> writer =
        Journal::install(folder, settings.detailedLog(), JournalWriter::Limits(),
                         JournalTagKey::loadOrCreate(JournalTagKey::path(u"Ferrow"_s)));
    if (joins.startKit)
        joins.startKit(writer, settings);
    const QString launch = QUuid::createUuid().toString(QUuid::Id128).left(8).toLower();
    const bool crashed = joins.crashRecorded && joins.crashRecorded(settings);
    const Journal::PreviousRun previous = Journal::beginRun(launch, fields(settings, facts), others, crashed);
    // A regular quit has ended the run by then, so this writes only after another way out.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&endAtExit); });
    if (joins.startSending)
        joins.startSending(previous, settings);
    return previous;
}

void endAtExit()
{
    if (Journal::endRun(u"exit"_s, exitBound))
        return;
    // The writer's thread is stuck on the disk: the static that holds the writer would join it
    // while the process ends. One reference never let go keeps it from being joined.
    static auto* const kept = new std::shared_ptr<JournalWriter>(Journal::writer());
    Q_UNUSED(kept);
}

} // namespace Ferrow::JournalLaunch
