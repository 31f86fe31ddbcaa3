#include "RcloneKit/Journal/JournalFiles.h"

#include "RcloneKit/Util/PrivateFolder.h"
#include "RcloneKit/Util/StateFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit {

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
        ::unlink(QFile::encodeName(slotPath(n)).constData());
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
    ::unlink(QFile::encodeName(slotPath(files - 1)).constData());
    for (int n = files - 2; n >= 0; --n)
        ::rename(QFile::encodeName(slotPath(n)).constData(), QFile::encodeName(slotPath(n + 1)).constData());
    m_size = 0;
    open();
}

} // namespace RcloneKit
