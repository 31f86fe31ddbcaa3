#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <span>

// The program's state files (the running jobs, the quota, the open questions, the settings, the
// journal's own, the locks …) stand in one table and are read, written and set aside by one routine,
// so a crash mid-write can never leave a torn file, a file we cannot read is never thrown away, and
// nothing standing in a file's place (a FIFO, a folder, a link, a device) can hold the program.
namespace RcloneKit::StateFile {

// "<data>/Ferrow", where <data> is this user's writable data location.
QString folder();

// The full path of `name` inside `folder()`.
QString path(const QString& name);

// Writes `bytes` as the whole new content of `filePath`: the folder is made private (0700) when
// missing, the data goes to a temporary file beside it ("<name>.ferrow-<pid>-<eight hex digits>")
// which is flushed to disk and renamed over the old file, and the file is readable by this user alone
// (0600). A link standing there that the read follows (below) stays: the file it leads to is replaced
// so, beside itself. On any failure the old file stays whole. None on success, else a sentence saying
// what went wrong.
std::optional<QString> write(const QString& filePath, const QByteArray& bytes);

// The most a state file is read to: far past what any of them holds, and few enough bytes that a
// file grown by accident or by malice cannot fill memory or stall a launch while it is parsed.
inline constexpr qint64 kMostBytes = 16 * 1024 * 1024;

// What reading a state file found. `bytes` is the whole file when `read`, and its first `cap` bytes
// when `tooBig`, so a caller can still take what the start of an overgrown file holds.
struct Contents {
    enum class Kind { missing, read, tooBig, unreadable };
    Kind kind = Kind::missing;
    QByteArray bytes;
    // Where the read moved what stood in a file of the table's place and was no file of ours; it
    // then reads as `missing`, and the journal has heard of it.
    std::optional<QString> aside;
};

// Where a file of the table lies.
enum class Place {
    data,     // "<data>/Ferrow", `folder()`
    settings, // "<config>/Ferrow"
    logs,     // the journal's folder
    pictures, // "<cache>/Ferrow/Pictures"
    updates,  // the self-update's own folder
    stage,    // the self-update's stage, which others may be let write into
};

// What a writer of the file killed mid-write leaves beside it, besides the temporary of `write`.
enum class Leftover {
    none,
    // "<name>.XXXXXX", six ASCII letters or digits: QSaveFile's temporary (QSettings' still, and every
    // save's in earlier versions). A user's own copy may be called so too ("ferrow.json.backup"): it
    // goes only when it is no whole file of its kind and older than any save takes.
    saveFile,
    // "<name>.new-<pid>-<eight hex digits>": the tag key's, made whole before it is linked in.
    pidTemporary,
    // "<name>.tmp-<eight hex digits>": the run marker's.
    shortTemporary,
};

// One file the program reads or writes. `name` is how the journal calls it; a picture stands for
// every "<key>.png" of the pictures' folder.
struct Entry {
    const char* name;
    Place place;
    // The last folder of its place, which tells this file from another program's of the same name.
    const char* folder;
    Leftover leftover;
    // Whether anything but a regular file of this user's standing there is moved aside. Not in the
    // stage: what lies there may be another's, and is only refused.
    bool guarded;
    // The most a file of this kind ever holds: the locks, marker and key are a line or a few bytes,
    // and anything far larger in their place is no file of ours. The others have no such bound:
    // their readers take as much as their cap allows and judge the rest.
    qint64 most;
};

// Every file the program reads or writes, beside the log kit's own (which its store keeps).
std::span<const Entry> table();

// The table's entry for `filePath`, by its name and the last folder it lies in; none for any other
// file (a picked file, rclone's configuration, ~/.ssh/known_hosts, a report).
const Entry* entryOf(const QString& filePath);

// The table's entry of that name.
const Entry* entryNamed(QLatin1StringView name);

// Where the entry's files lie when its place is `placeFolder`: one path, or for the pictures every
// "<key>.png" that stands there or that a killed save left a temporary of.
QStringList pathsOf(const Entry& entry, const QString& placeFolder);

// What was found standing in a guarded file's place, and what became of it.
struct Notice {
    enum class Done { movedAside, refused, removed };
    // The entry's name, never the path.
    QString name;
    // "fifo", "folder", "socket", "device", "link", "foreign" (another user's) or "huge"; for a lock
    // that nobody holds, "unheld".
    QString kind;
    // Moved aside; left standing because it could not be moved; or, a lock only, removed.
    Done done = Done::refused;
};

// Hands every notice to `listener` from now on, those made before it first; an empty one keeps them
// again until the next. The listener may be called on any thread, once per notice.
void listen(std::function<void(const Notice&)> listener);

// Tells the listener of what a user of the table found and did itself (a lock cleared).
void note(Notice notice);

// What is wrong with what stands at `filePath`, looked at without opening it or following a link:
// none for a regular file of this user's no larger than `most`, or for nothing at all; else the
// notice's kind.
std::optional<QString> oddKind(const QString& filePath, qint64 most);

// What `clear` found.
enum class Standing { missing, regular, setAside, refused };

// Looks at what stands at `filePath` without opening it: a regular file of this user's no larger than
// `most` is `regular`, and so is a link in a store's place (not a lock's, the key's or the marker's) that
// leads to one, as a file kept with the user's dotfiles and linked in is; anything else, in the place of a
// guarded `entry` (by default the table's entry for the path), is moved aside under `asideName` (never
// deleted) with one notice. Off the table, or where the file is not guarded, it is only `refused`.
Standing clear(const QString& filePath, qint64 most, const Entry* entry = nullptr);

// Reads `filePath` without ever holding more than `cap` + 1 of its bytes, and without waiting on what
// stands there. A file of the table is read only when it is a regular file of this user's, or a link
// `clear` lets stand to one no larger than `cap`, judged again on the opened descriptor; anything else
// in its place is moved aside with one notice and reads as `missing`, or `unreadable` when it could
// not be moved. Any other file is read when it is a regular file (or a link to one); anything else
// there is `unreadable`. `entry` names the file's entry where its path alone does not tell it (a
// journal in a folder of its own).
Contents read(const QString& filePath, qint64 cap = kMostBytes, const Entry* entry = nullptr);

// What stood in the place of `filePath` the last time the routine moved it aside or refused it in
// this process, as its notice calls it ("link", "fifo" …); none when it never found anything odd
// there. The window tells the user by it, after the read has moved the thing out of the way.
std::optional<QString> foundAt(const QString& filePath);

// Opens `filePath` for appending, made 0600 when missing, without following a link or waiting on what
// stands there: only a regular file of this user's is opened; anything else in a guarded file's place
// is moved aside (one notice) and a new file made. The descriptor, or -1.
int openToAppend(const QString& filePath, const Entry* entry = nullptr);

// Removes what killed writers left beside each of `filePaths` (and beside the file a link let stand
// there leads to): the temporaries of `write` and, for a file of the table, the leftovers its entry
// names, for any other those of `Leftover::saveFile`. A temporary that names a process still alive,
// or one this process is writing, is kept, and so is anything a user may have made. Called at
// launch, before anything writes; gives how many went.
int removeLeftovers(const QStringList& filePaths);

// Writes every byte to `fd`, going on where a signal broke a write off; false when any write failed.
bool writeAll(int fd, const QByteArray& bytes);

// Deletes `filePath` (a link let stand, not what it leads to); true when no file stands there
// afterwards. Whatever else stands in a guarded file's place is moved aside, not deleted, or left
// standing (false) when it cannot be moved. `entry` as for `read`.
bool remove(const QString& filePath, const Entry* entry = nullptr);

// The name a file set aside at `when` gets: "<stem>.unreadable-<UTC yyyyMMdd-HHmmss><extension>",
// with "-2", "-3" … added to the stamp when the plain name is taken.
QString asideName(const QString& filePath, const QDateTime& when, int attempt = 1);

// Renames an unreadable `filePath` aside (never over an existing file) so a later save cannot lose
// it. Gives the new path, or none when the file is missing or could not be renamed.
std::optional<QString> setAside(const QString& filePath,
                                const QDateTime& when = QDateTime::currentDateTimeUtc());

} // namespace RcloneKit::StateFile
