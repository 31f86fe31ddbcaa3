#include "RcloneKit/Journal/JournalFiles.h"

#include "RcloneKit/Util/PrivateFolder.h"
#include "RcloneKit/Util/StateFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// Renames `from` to `to` only while nothing stands at `to`; a missing `from` is no failure.
void moveUp(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0 ||
        (errno != EINVAL && errno != ENOSYS))
        return;
    // A file system without that rename: the look and the rename are one thread's, the writer's.
    struct stat status {};
    if (::lstat(target.constData(), &status) != 0 && errno == ENOENT)
        ::rename(source.constData(), target.constData());
}

} // namespace

JournalFiles::JournalFiles(QString folder, qint64 fileBytes, int count)
    : m_folder(std::move(folder)), m_fileBytes(fileBytes), m_count(count)
{}

JournalFiles::~JournalFiles()
{
    close();
}

int JournalFiles::slotCount() const
{
    return std::max(1, m_count);
}

QString JournalFiles::slotName(int slot)
{
    return slot == 0 ? u"ferrow.log"_s : u"ferrow."_s + QString::number(slot) + u".log"_s;
}

QString JournalFiles::slotPath(int slot) const
{
    return m_folder + u'/' + slotName(slot);
}

const StateFile::Entry* JournalFiles::slotEntry(int slot)
{
    const QByteArray name = slotName(slot).toLatin1();
    const StateFile::Entry* entry = StateFile::entryNamed(QLatin1StringView(name));
    return entry ? entry : StateFile::entryNamed(QLatin1StringView("ferrow.log"));
}

QStringList JournalFiles::existing() const
{
    QStringList found;
    for (int n = 0; n < slotCount(); ++n) {
        const QString path = slotPath(n);
        if (QFileInfo::exists(path))
            found << path;
    }
    return found;
}

bool JournalFiles::makeFolder() const
{
    return PrivateFolder::makePrivate(m_folder);
}

void JournalFiles::append(QByteArray line)
{
    const qint64 length = line.size();
    if (m_fd < 0 && !open()) {
        ++m_failures;
        return;
    }
    const qint64 pendingBytes = m_pending.size();
    if (m_size + pendingBytes > 0 && m_size + pendingBytes + length > m_fileBytes) {
        writeOut();
        rotate();
        if (m_fd < 0) {
            ++m_failures;
            return;
        }
    }
    m_pending.append(line);
    ++m_pendingLines;
}

void JournalFiles::writeOut()
{
    if (m_pending.isEmpty())
        return;
    if (m_fd < 0) {
        m_failures += m_pendingLines;
    } else {
        const char* data = m_pending.constData();
        qint64 left = m_pending.size();
        bool ok = true;
        while (left > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            data += n;
            left -= n;
            m_size += n;
        }
        if (!ok) {
            m_failures += m_pendingLines;
            close();
        }
    }
    m_pending.clear();
    m_pendingLines = 0;
}

void JournalFiles::sync()
{
    writeOut();
    if (m_fd >= 0)
        ::fsync(m_fd);
}

void JournalFiles::removeAll()
{
    writeOut();
    close();
    m_size = 0;
    for (int n = 0; n < slotCount(); ++n)
        StateFile::remove(slotPath(n), slotEntry(n));
}

bool JournalFiles::open()
{
    if (!makeFolder())
        return false;
    // Never a FIFO's open, which would wait for a reader and with it the quit's last line.
    const int opened =
        StateFile::openToAppend(slotPath(0), StateFile::entryNamed(QLatin1StringView("ferrow.log")));
    if (opened < 0)
        return false;
    struct stat st {};
    if (::fstat(opened, &st) != 0) {
        ::close(opened);
        return false;
    }
    m_fd = opened;
    m_size = st.st_size;
    return true;
}

void JournalFiles::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void JournalFiles::rotate()
{
    close();
    const int files = slotCount();
    // What stands in the oldest slot and is no journal of ours (a FIFO, a folder) is moved aside with
    // a line instead of deleted; a slot that stays taken is never moved over, so no other generation
    // is lost to it.
    StateFile::remove(slotPath(files - 1), slotEntry(files - 1));
    for (int n = files - 2; n >= 0; --n)
        moveUp(slotPath(n), slotPath(n + 1));
    m_size = 0;
    open();
}

} // namespace RcloneKit
