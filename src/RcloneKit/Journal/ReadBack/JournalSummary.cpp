#include "RcloneKit/Journal/ReadBack/JournalSummary.h"

#include "RcloneKit/Journal/JournalFiles.h"
#include "RcloneKit/Journal/ReadBack/JournalLineView.h"
#include "RcloneKit/Journal/ReadBack/JournalReport.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace RcloneKit {

namespace {

constexpr qint64 kWindow = 262'144;
// The file may grow while it is read; what came after the window's end is read up to this much.
constexpr qint64 kMostRead = 2 * kWindow;

QByteArray readEnd(int fd, qint64 size, bool* fromStart)
{
    const qint64 start = size > kWindow ? size - kWindow : 0;
    *fromStart = start == 0;
    QByteArray data;
    data.resize(kMostRead);
    qint64 got = 0;
    while (got < kMostRead) {
        const ssize_t n = ::pread(fd, data.data() + got, size_t(kMostRead - got), off_t(start + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    data.resize(got);
    return data;
}

std::optional<JournalSummary::Problem> problemOf(QByteArrayView piece)
{
    QByteArray mended;
    if (!JournalLineView::isUtf8(piece)) {
        // Read as text with replacement characters, as an editor would show it.
        mended = QString::fromUtf8(piece).toUtf8();
        piece = mended;
    }
    const std::optional<JournalLineView> line = JournalLineView::parse(piece);
    if (!line || line->level < JournalLevel::warning || line->is("journal", "dropped") || line->isContext())
        return std::nullopt;
    JournalLineFields fields;
    fields.read(*line);
    std::optional<QString> shown;
    if (line->is("ui", "message"))
        shown = fields.field("text");
    else if (line->is("ui", "failure"))
        shown = fields.field("title");
    return JournalSummary::Problem{line->time(), JournalReport::signature(*line, fields), shown};
}

// The newest problem among the lines of the data, newest line first. The first piece is dropped
// when the data starts inside the file (it may be the end of a line), and a last piece without a
// line feed is still being written or was cut by a crash.
std::optional<JournalSummary::Problem> lastProblemIn(const QByteArray& data, bool fromStart)
{
    std::vector<QByteArrayView> pieces;
    qsizetype from = 0;
    bool first = true;
    for (;;) {
        const qsizetype feed = data.indexOf('\n', from);
        if (feed < 0)
            break;
        if (feed > from && (fromStart || !first))
            pieces.emplace_back(data.constData() + from, feed - from);
        if (feed > from)
            first = false;
        from = feed + 1;
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (std::optional<JournalSummary::Problem> problem = problemOf(*it))
            return problem;
    }
    return std::nullopt;
}

} // namespace

JournalSummary JournalSummary::read(const QString& folder, const JournalWriter::Limits& limits)
{
    JournalSummary summary;
    for (int slot = 0; slot < limits.files; ++slot) {
        const QByteArray path = QFile::encodeName(folder + u'/' + JournalFiles::slotName(slot));
        struct stat st {};
        if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        ++summary.files;
        summary.bytes += st.st_size;
        if (summary.lastProblem)
            continue;
        // What the look above saw may have changed since; a FIFO there now is not waited on.
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        bool fromStart = true;
        const QByteArray data = readEnd(fd, st.st_size, &fromStart);
        ::close(fd);
        summary.lastProblem = lastProblemIn(data, fromStart);
    }
    return summary;
}

} // namespace RcloneKit
