/*
 * Keeps in one buffer the bytes no line feed has closed yet, and decodes UTF-8 only once a line is
 * complete.
 */
#include "RcloneKit/Process/LineSplitter.h"

namespace RcloneKit {

QStringList LineSplitter::feed(const QByteArray& chunk)
{
    QStringList lines;
    qsizetype start = 0;
    // Bytes held from earlier calls contain no LF, so only the new chunk is searched. With "ab\r"
    // held, the chunk "\nc" yields "ab" and leaves "c".
    qsizetype searchFrom = m_pending.size();
    m_pending.append(chunk);
    for (;;) {
        const qsizetype lf = m_pending.indexOf('\n', searchFrom);
        if (lf < 0)
            break;
        qsizetype end = lf;
        if (end > start && m_pending.at(end - 1) == '\r')
            --end;
        lines.append(QString::fromUtf8(m_pending.constData() + start, end - start));
        start = lf + 1;
        searchFrom = start;
    }
    if (start > 0)
        m_pending.remove(0, start);
    return lines;
}

std::optional<QString> LineSplitter::finish()
{
    if (m_pending.isEmpty())
        return std::nullopt;
    QByteArray rest = std::exchange(m_pending, {});
    if (rest.endsWith('\r'))
        rest.chop(1);
    return QString::fromUtf8(rest);
}

} // namespace RcloneKit
