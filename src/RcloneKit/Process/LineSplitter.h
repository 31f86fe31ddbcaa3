#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// Cuts a byte stream into lines at line feeds, a CR before the LF dropped, as chunks arrive. A line
// split across chunks (even inside a UTF-8 character) comes out whole. One per pipe, one thread.
class LineSplitter {
public:
    // The complete lines this chunk closes (possibly none).
    QStringList feed(const QByteArray& chunk);
    // At end of file: the bytes after the last line feed as one last line (one final CR dropped),
    // or nothing when there are none.
    std::optional<QString> finish();

private:
    QByteArray m_pending;
};

} // namespace RcloneKit
