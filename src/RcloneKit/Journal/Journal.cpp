#include "RcloneKit/Journal/Journal.h"

#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Journal/JournalRunMarker.h"
#include "RcloneKit/Util/StateFile.h"

#include <QCoreApplication>
#include <QFile>
#include <mutex>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

std::mutex g_cellMutex;
std::shared_ptr<JournalWriter> g_installed;
thread_local std::shared_ptr<JournalWriter> t_override;

} // namespace

Journal::Override::Override(std::shared_ptr<JournalWriter> writer) : m_previous(std::move(t_override))
{
    t_override = std::move(writer);
}

Journal::Override::~Override()
{
    t_override = std::move(m_previous);
}

std::shared_ptr<JournalWriter> Journal::writer()
{
    if (t_override)
        return t_override;
    std::lock_guard lock(g_cellMutex);
    return g_installed;
}

bool Journal::isOn()
{
    return writer() != nullptr;
}

std::shared_ptr<JournalWriter> Journal::install(const QString& folder, bool detailed,
                                                JournalWriter::Limits limits, QByteArray tagKey)
{
    auto made = std::make_shared<JournalWriter>(folder, limits, detailed, std::nullopt, std::nullopt,
                                                std::move(tagKey));
    install(made);
    return made;
}

void Journal::install(std::shared_ptr<JournalWriter> writer)
{
    std::shared_ptr<JournalWriter> replaced;
    {
        std::lock_guard lock(g_cellMutex);
        replaced = std::exchange(g_installed, std::move(writer));
    }
    // What is set aside while no journal is on waits for the next run's start.
    if (!isOn())
        StateFile::listen({});
}

void Journal::uninstall()
{
    install(nullptr);
}

void Journal::debug(JournalArea area, const QString& name, JournalFields fields)
{
    log(JournalLevel::debug, area, name, std::move(fields));
}

void Journal::info(JournalArea area, const QString& name, JournalFields fields)
{
    log(JournalLevel::info, area, name, std::move(fields));
}

void Journal::warning(JournalArea area, const QString& name, JournalFields fields)
{
    log(JournalLevel::warning, area, name, std::move(fields));
}

void Journal::error(JournalArea area, const QString& name, JournalFields fields)
{
    log(JournalLevel::error, area, name, std::move(fields));
}

void Journal::log(JournalLevel level, JournalArea area, const QString& name, JournalFields fields)
{
    if (const auto w = writer())
        w->record(JournalEvent{QDateTime::currentDateTimeUtc(), level, area, name, std::move(fields)});
}

void Journal::sendOnly(JournalLevel level, JournalArea area, const QString& name, JournalFields fields)
{
    if (const auto w = writer())
        w->sendOnly(JournalEvent{QDateTime::currentDateTimeUtc(), level, area, name, std::move(fields)});
}

namespace {

// The first kind counts when a name occurs twice.
QHash<QString, QString> remoteTable(const QList<QPair<QString, QString>>& remotes)
{
    QHash<QString, QString> table;
    for (const auto& [name, kind] : remotes) {
        if (!table.contains(name))
            table.insert(name, kind);
    }
    return table;
}

} // namespace

void Journal::setRemotes(const QList<QPair<QString, QString>>& remotes)
{
    if (const auto w = writer())
        w->setRemotes(remoteTable(remotes));
}

void Journal::setTables(const QList<QPair<QString, QString>>& remotes, QHash<QString, QString> addresses)
{
    if (const auto w = writer())
        w->setTables(remoteTable(remotes), std::move(addresses));
}

void Journal::setServers(QHash<QString, QString> addresses)
{
    if (const auto w = writer())
        w->setServers(std::move(addresses));
}

void Journal::flush()
{
    if (const auto w = writer())
        w->flush();
}

QString Journal::markerPath(const JournalWriter& writer)
{
    return writer.folder() + u"/running.marker"_s;
}

Journal::PreviousRun Journal::beginRun(const QString& launch, JournalFields fields, Others others,
                                       bool crashRecorded)
{
    const auto w = writer();
    if (!w)
        return PreviousRun{};
    w->beginRunFlag();

    PreviousRun previous;
    const QString path = markerPath(*w);
    if (const std::optional<JournalRunMarker> old = JournalRunMarker::read(path)) {
        previous.pid = old->pid;
        previous.launch = old->launch;
        previous.started = old->started;
        previous.ended = others == Others::mayRun && old->livesElsewhere() ? PreviousRun::Ended::stillRunning
                                                                           : PreviousRun::Ended::unclean;
    } else {
        previous.ended = w->files().isEmpty() ? PreviousRun::Ended::firstRun
                         : crashRecorded      ? PreviousRun::Ended::unclean
                                              : PreviousRun::Ended::clean;
    }

    w->makeFolder();
    // The marker of another Ferrow that still runs stays its own: it still needs it to end cleanly.
    if (previous.ended != PreviousRun::Ended::stillRunning)
        JournalRunMarker::current(launch).write(path);

    JournalFields launchFields{{u"launch"_s, JournalValue::word(launch)},
                               {u"previous"_s, JournalValue::word(word(previous.ended))}};
    if (previous.launch)
        launchFields.append({u"previous_launch"_s, JournalValue::word(*previous.launch)});
    launchFields.append(std::move(fields));
    const JournalLevel level =
        previous.ended == PreviousRun::Ended::unclean ? JournalLevel::warning : JournalLevel::info;
    w->record(JournalEvent{QDateTime::currentDateTimeUtc(), level, JournalArea::app, u"launch"_s,
                           std::move(launchFields)});
    // Each file of ours found as something else and moved aside (or a lock nobody held), before the run began
    // (the lock, the settings, the key and the marker are read before any journal is on) and from now on, as
    // one line that names the file only as the program calls it.
    StateFile::listen([](const StateFile::Notice& notice) {
        using Done = StateFile::Notice::Done;
        const QString done = notice.done == Done::movedAside ? u"moved_aside"_s
                             : notice.done == Done::removed  ? u"removed"_s
                                                             : u"refused"_s;
        Journal::warning(JournalArea::app, u"state_cleared"_s,
                         {{u"file"_s, JournalValue::word(notice.name)},
                          {u"kind"_s, JournalValue::word(notice.kind)},
                          {u"done"_s, JournalValue::word(done)}});
    });
    return previous;
}

void Journal::endRun(const QString& reason)
{
    endRun(reason, std::chrono::milliseconds::max());
}

bool Journal::endRun(const QString& reason, std::chrono::milliseconds bound)
{
    const auto w = writer();
    if (!w || !w->endRunFlag())
        return true;
    w->record(JournalEvent{QDateTime::currentDateTimeUtc(),
                           JournalLevel::info,
                           JournalArea::app,
                           u"quit"_s,
                           {{u"reason"_s, JournalValue::word(reason)}}});
    if (bound == std::chrono::milliseconds::max())
        w->flush();
    else if (!w->flush(bound))
        return false;
    // Only our own marker goes; another living Ferrow's is left to it.
    const QString path = markerPath(*w);
    if (const auto marker = JournalRunMarker::read(path);
        marker && marker->pid == QCoreApplication::applicationPid())
        QFile::remove(path);
    return true;
}

} // namespace RcloneKit
