#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalFacts.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace Ferrow {

// Where a person's launch turns the journal on: the writer in the log folder, "app.launch" with what
// the application, this computer and the settings look like (counts and yes/no answers only: never a
// path, an option's text or a remote's name), the run's end when the process exits, and the parts
// that follow the writer (the log kit's bridge, log sending) when the launch is given them.
namespace JournalLaunch {

// What joins the new writer; an empty member is left out.
struct Joins {
    // The bridge from journal events to the log kit, given the writer before "app.launch".
    std::function<void(const std::shared_ptr<RcloneKit::JournalWriter>&, const AppSettings&)> startKit;
    // Whether the log kit holds the report of a crash it has not recorded yet, asked before the run
    // begins: a run whose end the kit saw as a crash is no clean end, whatever the journal shows.
    std::function<bool(const AppSettings&)> crashRecorded;
    // Log sending, told how the previous run ended.
    std::function<void(const RcloneKit::Journal::PreviousRun&, const AppSettings&)> startSending;
};

// What "app.launch" reads besides the settings; tests give their own.
struct Facts {
    QString appVersion;
    QString build;
    // The folder the program runs from.
    QString appFolder;
    QStringList arguments;
    QString home;
    RcloneKit::JournalFacts::Sources sources;
    std::function<std::optional<qint64>(const QString& path)> freeBytes;

    // This process's, this computer's.
    static Facts current(const QStringList& arguments);
};

// The word for where the program runs from: "translocated" (an AppImage's mount), "applications"
// (a system prefix), "user_applications" (this user's own programs), "volume" (a removable or mounted
// disk), "tmp", "downloads" or "other".
QString placeOfApp(const QString& path, const QString& home);
// "none" without switches, "after_update" for the hand-over's one switch alone, else "other"; values
// and plain arguments never count.
QString argsWord(const QStringList& arguments);
// The fields of "app.launch", in their order.
RcloneKit::JournalFields fields(const AppSettings& settings, const Facts& facts);

// How long the end of a run at the process's exit may wait for the disk.
constexpr std::chrono::milliseconds exitBound{2000};

// Installs the writer in `folder`, begins the run and arranges its end at exit. Once per process.
RcloneKit::Journal::PreviousRun start(const QString& folder, const AppSettings& settings, const Facts& facts,
                                      RcloneKit::Journal::Others others, const Joins& joins = {});

// What the exit handler does: ends the run with "exit" within `exitBound`. A writer that did not get
// there is kept from being joined while the process ends, so a hung disk cannot hold the exit.
void endAtExit();

} // namespace JournalLaunch

} // namespace Ferrow
