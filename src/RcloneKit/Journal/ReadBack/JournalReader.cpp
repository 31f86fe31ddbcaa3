#include "RcloneKit/Journal/ReadBack/JournalReader.h"

#include "RcloneKit/Journal/JournalFiles.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

constexpr qsizetype kChunk = 64 * 1024;
// Opening the slots takes microseconds and a rotation comes at most every few hundred lines, so a
// second look almost always holds; a loaded machine can preempt the opener between the slots again
// and again, and the opener then gives the writer the processor before it looks once more.
constexpr int kAttempts = 1000;

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};

FileId idOf(const QByteArray& path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino};
}

void handLine(QByteArrayView line, const JournalReader::Sink& sink)
{
    if (line.isEmpty() || !JournalLineView::isUtf8(line))
        return;
    if (const std::optional<JournalLineView> view = JournalLineView::parse(line))
        sink(*view);
}

} // namespace

JournalReader::Files::Files(const QString& folder, const Limits& limits)
{
    struct Found {
        Held held;
        FileId id;
    };
    const QByteArray current = QFile::encodeName(folder + u'/' + JournalFiles::slotName(0));
    for (int attempt = 1;; ++attempt) {
        const FileId before = idOf(current);
        std::vector<Found> found;
        for (int slot = 0; slot < limits.files; ++slot) {
            const QByteArray path = QFile::encodeName(folder + u'/' + JournalFiles::slotName(slot));
            // Never waited on: a FIFO in a slot's place would hold the report, and the window's log.
            const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st {};
            const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
            const FileId id{true, st.st_dev, st.st_ino};
            const bool held =
                usable && std::any_of(found.begin(), found.end(), [&](const Found& f) { return f.id == id; });
            if (!usable || held) {
                ::close(fd);
                continue;
            }
            found.push_back({{fd, qint64(st.st_size)}, id});
        }
        // One rotation while the slots are opened only shows a held file again. A second one can
        // put a newer file behind one already held; a new current file tells of it, and the
        // slots are opened again.
        if (attempt < kAttempts && !(idOf(current) == before)) {
            for (const Found& f : found)
                ::close(f.held.fd);
            std::this_thread::yield();
            continue;
        }
        for (auto it = found.rbegin(); it != found.rend(); ++it)
            m_files.push_back(it->held);
        return;
    }
}

JournalReader::Files::~Files()
{
    for (const Held& held : m_files)
        ::close(held.fd);
}

void JournalReader::Files::scan(int index, const Sink& sink) const
{
    if (index < 0 || index >= count())
        return;
    const Held& held = m_files[size_t(index)];
    QByteArray buffer(std::min<qint64>(kChunk, std::max<qint64>(held.size, 1)), Qt::Uninitialized);
    qint64 offset = 0;
    qsizetype kept = 0; // bytes of an unfinished line at the start of the buffer
    while (offset < held.size) {
        if (kept == buffer.size())
            buffer.resize(buffer.size() * 2); // one line longer than the buffer
        const qint64 want = std::min<qint64>(buffer.size() - kept, held.size - offset);
        const ssize_t got = ::pread(held.fd, buffer.data() + kept, size_t(want), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        offset += got;
        const QByteArrayView filled(buffer.constData(), kept + got);
        const qsizetype lastFeed = filled.lastIndexOf('\n');
        if (lastFeed < 0) {
            kept = filled.size();
            continue;
        }
        lines(filled.first(lastFeed + 1), true, sink);
        kept = filled.size() - lastFeed - 1;
        if (kept > 0)
            std::memmove(buffer.data(), buffer.constData() + lastFeed + 1, size_t(kept));
    }
}

void JournalReader::lines(QByteArrayView bytes, bool torn, const Sink& sink)
{
    const char* s = bytes.data();
    const char* end = s + bytes.size();
    while (s < end) {
        const auto* feed = static_cast<const char*>(std::memchr(s, '\n', size_t(end - s)));
        if (!feed) {
            if (!torn)
                handLine(QByteArrayView(s, end - s), sink);
            return;
        }
        handLine(QByteArrayView(s, feed - s), sink);
        s = feed + 1;
    }
}

std::optional<JournalEntry> JournalReader::parse(const QString& line)
{
    const QByteArray bytes = line.toUtf8();
    const std::optional<JournalLineView> view = JournalLineView::parse(bytes);
    if (!view)
        return std::nullopt;
    JournalEntry entry = view->entry();
    entry.raw = line;
    return entry;
}

void JournalReader::read(const QString& folder, const Limits& limits, const Sink& sink)
{
    const Files files(folder, limits);
    for (int i = 0; i < files.count(); ++i)
        files.scan(i, sink);
}

QList<JournalEntry> JournalReader::entries(const QString& folder, const Limits& limits)
{
    QList<JournalEntry> out;
    read(folder, limits, [&](const JournalLineView& line) { out.append(line.entry()); });
    return out;
}

} // namespace RcloneKit
