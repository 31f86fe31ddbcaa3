#pragma once

// Everything the diagnostic report prints, gathered in one pass and nothing more: counts, the
// newest runs, one small record per problem group and short lists of the last lines of each kind,
// so memory does not grow with the journal. A builder fed the lines of one file takes in the
// builder of the next file with `merge`: the files of a folder are read at the same time and the
// report still reads as one journal in log order.

#include "RcloneKit/Journal/ReadBack/JournalEntry.h"
#include "RcloneKit/Journal/ReadBack/JournalLineView.h"
#include "RcloneKit/Journal/ReadBack/JournalReader.h"
#include "RcloneKit/Journal/ReadBack/JournalReport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace RcloneKit {

class JournalReportBuilder final {
public:
    // `tail`: how many of the last raw lines the report shows.
    explicit JournalReportBuilder(int tail);

    void add(const JournalLineView& line);
    void add(const JournalEntry& entry);
    // Takes in what `later` gathered from the lines that follow this builder's lines.
    void merge(JournalReportBuilder&& later);

    // Every journal line of the folder's files, the files read in parallel.
    static JournalReportBuilder read(const QString& folder, const JournalReader::Limits& limits, int tail);

    QString text(const QDateTime& now, const QString& appVersion) const;
    qint64 count() const { return m_count; }
    JournalReport::Freezes freezes() const;

    // Public for the helpers of the report's text.
    struct Segment {
        qint64 warnings = 0;
        qint64 errors = 0;
        bool quit = false;
        qint64 quitMs = 0;
        std::optional<QString> quitReason;
        bool any = false;
        qint64 lastMs = 0;
    };
    struct Run : Segment {
        qint64 index = 0;
        qint64 launchMs = 0;
        QList<JournalEntry::Field> fields;
    };
    struct Group {
        qint64 count = 0;
        qint64 firstMs = 0;
        qint64 lastMs = 0;
        qint64 lastSeq = 0;
        bool error = false;
        QByteArray lastRaw;
    };
    struct Slow {
        qint64 ms = 0;
        QString verb;
        qint64 atMs = 0;
        qint64 seq = 0;
    };
    struct Again {
        qint64 atMs = 0;
        QString kind;
        QString state;
        qint64 again = 0;
        qint64 landedFiles = 0;
        qint64 resends = 0;
        qint64 landed = 0;
        qint64 bytes = 0;
        qint64 lost = 0;
        bool capped = false;
    };
    struct Setting {
        qint64 atMs = 0;
        QString key;
        QString value;
    };
    // Open freezes per process, kept so that the freezes of two stretches of the journal combine:
    // `touched` is where this stretch leaves each process it saw, `quitFirst` the processes whose
    // first line here was a quit, which counts only if an earlier stretch left a freeze open.
    struct FreezeCount {
        qint64 cameBack = 0;
        qint64 longest = 0;
        qint64 idle = 0;
        qint64 atQuit = 0;
        QHash<qint32, bool> touched;
        QSet<qint32> quitFirst;

        void stalling(qint32 pid);
        void stalled(qint32 pid, bool warning, qint64 ms);
        void quit(qint32 pid);
        void merge(const FreezeCount& later);
        qint64 neverBack() const;
    };

private:
    template <typename Line> void take(const Line& line);
    Segment& segment() { return m_runs.empty() ? m_prefix : m_runs.back(); }
    void keepTail(QByteArrayView raw);
    std::vector<QByteArray> tailLines() const;

    int m_tail = 0;
    qint64 m_count = 0;

    Segment m_prefix; // lines before the first launch seen here
    std::deque<Run> m_runs;
    qint64 m_runCount = 0;

    QHash<QString, Group> m_groups;
    qint64 m_problems = 0;
    bool m_dropped = false;
    qint64 m_droppedLines = 0;

    qint64 m_commands = 0;
    qint64 m_failedCommands = 0;
    QHash<QString, qint64> m_failedKinds;
    std::vector<Slow> m_slow;

    qint64 m_starts = 0;
    qint64 m_ends = 0;
    QHash<QString, qint64> m_endStates;
    std::deque<QByteArray> m_badEnds;
    qint64 m_sentAgain = 0;
    std::deque<Again> m_again;
    QHash<QString, qint64> m_resendReasons;

    QHash<QString, qint64> m_uploadStates;

    qint64 m_sleeps = 0;
    qint64 m_networkReports = 0;
    qint64 m_notConnected = 0;
    FreezeCount m_freezes;

    std::deque<Setting> m_settings;

    JournalLineFields m_table; // scratch, reused from line to line

    // The last lines, in a ring whose slots keep their buffers.
    std::vector<std::string> m_ring;
    size_t m_ringNext = 0;
    qint64 m_ringFilled = 0;
};

} // namespace RcloneKit
