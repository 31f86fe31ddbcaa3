/*
 * Builds, stores and reads back a one-line record of space-separated key=value pairs that
 * identifies a process, and checks whether that process is still running. The record goes from
 * current() through text() to write(), and comes back through read() and parse() to
 * livesElsewhere(). The check compares the stored values with what /proc reports now, using the
 * same bootId() and startTimeOf() that filled them in. Absent values stay unset, and the checks
 * that depend on them are skipped.
 */
#include "RcloneKit/Journal/JournalRunMarker.h"

#include "RcloneKit/Util/StateFile.h"

#include <QDateTime>
#include <QFile>
#include <QStringDecoder>
#include <QUuid>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// A file that can't be opened and an empty one both give an empty array, so callers test only for
// emptiness.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// Signal 0 delivers nothing and only tests the id. EPERM means the process exists but belongs to
// another user. The id must be positive, since kill() takes 0 and negative ids as process groups.
bool processExists(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

JournalRunMarker JournalRunMarker::current(const QString& launch)
{
    JournalRunMarker marker;
    marker.pid = qint32(::getpid());
    marker.launch = launch;
    marker.started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QString boot = bootId();
    // Left unset when unreadable, so that livesElsewhere() skips the boot comparison for this
    // marker.
    if (!boot.isEmpty())
        marker.boot = boot;
    marker.processStart = startTimeOf(::getpid());
    return marker;
}

std::optional<JournalRunMarker> JournalRunMarker::read(const QString& path)
{
    const StateFile::Contents read =
        StateFile::read(path, 64 * 1024, StateFile::entryNamed(QLatin1StringView("running.marker")));
    if (read.kind != StateFile::Contents::Kind::read)
        return std::nullopt;
    return parse(read.bytes);
}

std::optional<JournalRunMarker> JournalRunMarker::parse(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    // Meaningful only after the conversion above has run. Stateless makes a sequence cut off at
    // the end count as an error too.
    if (decoder.hasError())
        return std::nullopt;
    JournalRunMarker marker;
    bool seenPid = false;
    for (const QString& piece : text.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = piece.indexOf(u'=');
        // Skips pieces with no "=", no key ("=5") or no value ("boot=").
        if (eq <= 0 || eq == piece.size() - 1)
            continue;
        const QString key = piece.left(eq);
        const QString value = piece.mid(eq + 1);
        if (key == u"pid" && !seenPid) {
            // Set before the number is checked, so an unreadable first pid still uses up the key:
            // "pid=x pid=7" gives no pid.
            seenPid = true;
            bool ok = false;
            const qint32 pid = value.toInt(&ok, 10);
            if (ok)
                marker.pid = pid;
        } else if (key == u"launch" && !marker.launch) {
            marker.launch = value;
        } else if (key == u"started" && !marker.started) {
            marker.started = value;
        } else if (key == u"boot" && !marker.boot) {
            marker.boot = value;
        } else if (key == u"pstart" && !marker.processStart) {
            bool ok = false;
            const quint64 start = value.toULongLong(&ok, 10);
            if (ok)
                marker.processStart = start;
        }
    }
    return marker;
}

QByteArray JournalRunMarker::text() const
{
    // An unset pid is written as 0, which livesElsewhere() rejects when it is read back.
    QString out = u"pid="_s + QString::number(pid.value_or(0)) + u" launch="_s + launch.value_or(u"_"_s) +
                  u" started="_s + started.value_or(u"_"_s);
    if (boot)
        out += u" boot="_s + *boot;
    if (processStart)
        out += u" pstart="_s + QString::number(*processStart);
    return out.toUtf8();
}

bool JournalRunMarker::write(const QString& path) const
{
    // The temporary file lies beside the target, because rename() replaces a file in one step only
    // within one file system.
    const QString temporary = path + u".tmp-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    const QByteArray tmp = QFile::encodeName(temporary);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Synced before the rename, so that the final name doesn't come to stand for contents that
    // never reached the disk.
    const bool written = StateFile::writeAll(fd, text()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // On failure the temporary file goes and a marker already at the path stays as it was.
    if (!written || !closed || ::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(tmp.constData());
        return false;
    }
    return true;
}

bool JournalRunMarker::livesElsewhere() const
{
    // The test for ids of 0 or less must come before processExists().
    if (!pid || *pid == qint32(::getpid()) || *pid <= 0 || !processExists(*pid))
        return false;
    // Killed and not yet reaped by its parent: the id answers, but nothing runs.
    if (const std::optional<char> state = stateOf(*pid); state && (*state == 'Z' || *state == 'X'))
        return false;
    if (boot && *boot != bootId())
        return false;
    // Start times count from boot, so they are compared only after the boot check. One that can't
    // be read now doesn't rule the process out.
    if (processStart) {
        const std::optional<quint64> now = startTimeOf(*pid);
        if (now && *now != *processStart)
            return false;
    }
    return true;
}

QString JournalRunMarker::bootId()
{
    return QString::fromLatin1(readSmallFile(u"/proc/sys/kernel/random/boot_id"_s)).trimmed();
}

namespace {

// The fields of /proc/<pid>/stat after the command name, which may itself hold blanks and ")": the
// state is the first of them.
QList<QByteArray> statFields(qint64 pid)
{
    const QByteArray stat = readSmallFile(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    // The last ")" ends the command name: "7 (a) b) S 1" leaves "S" and "1".
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 1).simplified().split(' ');
}

} // namespace

std::optional<char> JournalRunMarker::stateOf(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    if (fields.isEmpty() || fields.first().size() != 1)
        return std::nullopt;
    return fields.first().front();
}

std::optional<quint64> JournalRunMarker::startTimeOf(qint64 pid)
{
    // Field 22 of stat.
    const QList<QByteArray> fields = statFields(pid);
    // The list starts at field 3 of stat, so field 22 sits at index 22 - 3 = 19 and 20 entries are
    // needed.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields.at(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(start) : std::nullopt;
}

} // namespace RcloneKit
