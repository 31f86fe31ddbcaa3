#pragma once

// The clipping of texts that go to the page or into the database, each to the length its record allows.

#include <QString>
#include <QStringView>

namespace RcloneKit {

struct WebClip {
    // The first `limit` UTF-16 code units, one fewer when the last would be the first half of a
    // surrogate pair, so no character is cut in half; no mark is added. A text within the limit comes
    // back unchanged. Characters of several code points may still be cut between them.
    static QString text(QStringView text, qsizetype limit);
};

} // namespace RcloneKit
