#pragma once

// The facade every subsystem logs through. It holds the one installed writer of the process; with
// none installed every call does nothing and returns at once.

#include "RcloneKit/Journal/JournalTypes.h"
#include "RcloneKit/Journal/JournalWriter.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <chrono>
#include <memory>
#include <optional>

namespace RcloneKit {

class Journal final {
public:
    struct PreviousRun {
        enum class Ended { clean, unclean, stillRunning, firstRun };
        Ended ended = Ended::firstRun;
        std::optional<qint32> pid;
        std::optional<QString> launch;
        std::optional<QString> started;
        bool operator==(const PreviousRun&) const = default;
    };

    // Binds a writer for the journal calls of this thread while the value lives (the self-test's
    // sample journal). Synchronous code only: a coroutine may resume on another thread.
    class Override final {
    public:
        explicit Override(std::shared_ptr<JournalWriter> writer);
        ~Override();
        Q_DISABLE_COPY_MOVE(Override)

    private:
        std::shared_ptr<JournalWriter> m_previous;
    };

    static std::shared_ptr<JournalWriter> writer();
    static bool isOn();
    // `tagKey`: the install's key (JournalTagKey); without one tags hold only for this writer.
    static std::shared_ptr<JournalWriter> install(const QString& folder, bool detailed,
                                                  JournalWriter::Limits limits = JournalWriter::Limits(),
                                                  QByteArray tagKey = QByteArray());
    // Installs a writer made elsewhere (tests pass one with their own home folder).
    static void install(std::shared_ptr<JournalWriter> writer);
    static void uninstall();

    static void debug(JournalArea area, const QString& name, JournalFields fields = {});
    static void info(JournalArea area, const QString& name, JournalFields fields = {});
    static void warning(JournalArea area, const QString& name, JournalFields fields = {});
    static void error(JournalArea area, const QString& name, JournalFields fields = {});
    static void log(JournalLevel level, JournalArea area, const QString& name, JournalFields fields = {});
    static void sendOnly(JournalLevel level, JournalArea area, const QString& name,
                         JournalFields fields = {});

    // Each remote with its rclone type; the first kind counts when a name occurs twice.
    static void setRemotes(const QList<QPair<QString, QString>>& remotes);
    // The server address ("host:port") of each remote that names a host, by remote name.
    static void setServers(QHash<QString, QString> addresses);
    // Both at once, as one refresh of the remotes finds them: one redactor for the two.
    static void setTables(const QList<QPair<QString, QString>>& remotes, QHash<QString, QString> addresses);
    static void flush();

    // Whether another run of the program may live beside this one. `excluded` once this process
    // holds what lets only one run per user (its bus name and lock): a marker's process is then
    // never a living run, whatever now has its id.
    enum class Others { mayRun, excluded };

    // Judges from the run marker how the previous run ended, writes a new marker and "app.launch".
    // `crashRecorded`: the crash kit holds the report of a crash it has not told yet, so a run whose
    // marker is gone (it wrote "app.quit" and crashed after, in an exit handler) did not end cleanly.
    static PreviousRun beginRun(const QString& launch, JournalFields fields = {},
                                Others others = Others::mayRun, bool crashRecorded = false);
    // Writes "app.quit" once per run, waits until it is on disk, then removes the marker.
    static void endRun(const QString& reason);
    // The same, waiting at most `bound` for the disk: false when "app.quit" was not written within
    // it, and the marker is then left, since the journal does not show the run's end.
    static bool endRun(const QString& reason, std::chrono::milliseconds bound);

    static QString markerPath(const JournalWriter& writer);

private:
    Journal() = delete;
};

inline std::span<const EnumWord<Journal::PreviousRun::Ended>> enumWords(Journal::PreviousRun::Ended)
{
    using enum Journal::PreviousRun::Ended;
    static constexpr EnumWord<Journal::PreviousRun::Ended> words[] = {
        {clean, "clean"},
        {unclean, "unclean"},
        {stillRunning, "stillRunning"},
        {firstRun, "firstRun"},
    };
    return words;
}

} // namespace RcloneKit
