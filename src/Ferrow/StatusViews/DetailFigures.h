#pragma once

#include "RcloneKit/Core/TransferStats.h"
#include "RcloneKit/Transfer/TransferFiles.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace RcloneKit {
class TransferJob;
}

namespace Ferrow {

struct JobLook;

// Whole numbers of figures that arrive as floating point. A value that is not finite or lies outside
// what 64 bits hold has no whole number, so its cell shows "-" instead of an undefined conversion.
namespace Whole {
// Cut towards zero.
std::optional<qint64> cut(double value);
// To the nearest, halves away from zero.
std::optional<qint64> rounded(double value);
// "2.5 MB/s" for a rate of at least 1 byte per second that has a whole number; none otherwise.
std::optional<QString> rate(std::optional<double> bytesPerSecond);
} // namespace Whole

// The figures of a job's or an upload task's detail grid, and the cells it shows: six while it
// runs, four or six once it has ended.
struct DetailFigures {
    struct Listed {
        qint64 done = 0;
        qint64 total = 0;
        bool operator==(const Listed&) const = default;
    };
    struct Cell {
        QString label;
        QString value;
        bool operator==(const Cell&) const = default;
    };

    RcloneKit::TransferFigures figures;
    std::optional<double> elapsed;
    bool ended = false;
    // Present only when the file lines rest on a planned list.
    std::optional<Listed> listed;
    qint64 landed = 0;
    qint64 again = 0;
    // A download's bytes come to this computer: "Received", never "Sent".
    bool download = false;
    // Nothing moves now (a lost connection, a wait to try again): rclone's speed and time left are of
    // a moment gone, and its total may have dropped the file it gave up on. `figures` then holds the
    // bytes that still count, and `whole` the most there were to send.
    bool still = false;
    qint64 whole = 0;

    // `now` is read by "Finishes" alone.
    QList<Cell> cells(const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // The value of "Files".
    QString filesText() const;
    // The label of the bytes moved: "Sent", or "Received" for a download.
    QString movedLabel() const;
    // "1.2 of 3.4 GB", "950 B of 1.2 KB", or the part alone when the whole is smaller.
    static QString part(qint64 x, qint64 total);
    static DetailFigures forJob(const JobLook& look, const RcloneKit::TransferFiles& files);

    bool operator==(const DetailFigures&) const = default;
};

// How much of the whole went, how fast, and up to two files on the move, for a row whose detail is
// closed.
struct MovingLines {
    struct File {
        QString name;
        QString percent;
        bool operator==(const File&) const = default;
    };
    QString amount;
    QString speed;
    QList<File> files;

    // None when nothing went, nothing is planned and nothing is on the move.
    static std::optional<MovingLines> make(qint64 bytes, qint64 totalBytes, std::optional<double> speed,
                                           bool stalled, const QList<RcloneKit::CurrentTransfer>& sending);
    bool operator==(const MovingLines&) const = default;
};

// "1.2 GB sent, 3 files went again".
QString sentAgainWords(qint64 sent, qint64 again);

// The groups of a detail's file list, in the order they stand.
enum class FileState { sending, waiting, done, skipped };

namespace FileLineWords {
// The words at the right of a file line: a sending file's percentage, speed, time left and size;
// else its size and, in a wide row, how often it went.
QString right(const RcloneKit::TransferFiles::Line& line, FileState state, bool narrow,
              bool download = false);
// "Sent 3 times" ("Received 3 times" for a download) for a file that went twice or more; none otherwise.
std::optional<QString> tries(const RcloneKit::TransferFiles::Line& line, bool download = false);
} // namespace FileLineWords

// A figure that may stand on two lines where the column is narrow: "1.2" over "of 3.4 GB".
namespace FigureValue {
QStringList parts(const QString& value);
}

// The file lines of several jobs as one list: each job's lines in its own order, job after job, every
// name prefixed with its job's title and "/", so lines of two jobs never share a name. Every merged
// line counts one try: how often a file went is the figure grid's business, not the merged line's.
RcloneKit::TransferFiles mergedFiles(const QList<std::pair<QString, RcloneKit::TransferFiles>>& jobs);
RcloneKit::TransferFiles mergedFiles(const QList<const RcloneKit::TransferJob*>& jobs);

} // namespace Ferrow
