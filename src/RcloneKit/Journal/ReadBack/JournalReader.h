#pragma once

// Reads the journal files of a log folder back into entries, oldest file first and lines in file
// order; the inverse of the writer's line grammar. Files are read in chunks, never whole, and the
// files of a folder can be read at the same time by several threads.

#include "RcloneKit/Journal/JournalWriter.h"
#include "RcloneKit/Journal/ReadBack/JournalEntry.h"
#include "RcloneKit/Journal/ReadBack/JournalLineView.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace RcloneKit {

class JournalReader final {
public:
    using Limits = JournalWriter::Limits;
    using Sink = std::function<void(const JournalLineView&)>;

    // The journal files of a folder, held open from the moment they are found. The slots are opened
    // newest first and a file already held (same device and inode) is skipped, so a rotation while
    // they are being opened neither doubles nor drops a file; when the current file changed
    // meanwhile, they are opened again. Each file is read up to the size it had when it was opened.
    class Files final {
    public:
        Files(const QString& folder, const Limits& limits);
        ~Files();
        Files(const Files&) = delete;
        Files& operator=(const Files&) = delete;

        // Oldest first.
        int count() const { return int(m_files.size()); }
        // Hands each journal line of file `index` to `sink`, in file order. Safe to call for
        // different files from different threads at once.
        void scan(int index, const Sink& sink) const;

    private:
        struct Held {
            int fd = -1;
            qint64 size = 0;
        };
        std::vector<Held> m_files;
    };

    // One line, without its line feed; none when it is not a journal line.
    static std::optional<JournalEntry> parse(const QString& line);
    // Every entry of the journal files in the folder, oldest file first, lines in file order.
    // A file that is missing or cannot be read contributes nothing; a line that is not valid UTF-8
    // or not a journal line is skipped, as is a file's last piece when no line feed ends it: the
    // writer may be in the middle of it, or a crash or a full disk cut it.
    static QList<JournalEntry> entries(const QString& folder, const Limits& limits = Limits());
    // The same lines, handed to `sink` one at a time, so that memory does not grow with the journal.
    static void read(const QString& folder, const Limits& limits, const Sink& sink);
    // The journal lines of a piece of a file, split at line feeds. The piece after the last line
    // feed is left out when `torn` is set.
    static void lines(QByteArrayView bytes, bool torn, const Sink& sink);

private:
    JournalReader() = delete;
};

} // namespace RcloneKit
