#pragma once

// The journal's files in one folder: "ferrow.log", then "ferrow.1.log" … as they age out. The folder
// is for this user alone (0700) and so is each file (0600). A line that cannot be written is counted,
// never raised: the journal must not take the program down with a full disk.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace RcloneKit {

namespace StateFile {
struct Entry;
}

class JournalFiles final {
public:
    // `fileBytes` is where a file ends and the next begins; `count` files are kept, at least one.
    JournalFiles(QString folder, qint64 fileBytes, int count);
    ~JournalFiles();
    JournalFiles(const JournalFiles&) = delete;
    JournalFiles& operator=(const JournalFiles&) = delete;

    // These read nothing that changes and serve any thread.
    const QString& folder() const { return m_folder; }
    QString slotPath(int slot) const;
    // "ferrow.log" for slot 0, "ferrow.N.log" for slot N: the reader looks for the same names.
    static QString slotName(int slot);
    // The files that exist, current one first.
    QStringList existing() const;
    // Creates the folder and any missing parent with mode 0700; an existing folder stays as it is.
    // False when there is no folder there afterwards.
    bool makeFolder() const;

    // The rest belongs to one thread, the writer's.
    // Takes one line with its line feed. Lines are gathered and written with one call by `writeOut`;
    // the size limit is judged per line, so a line never straddles two files.
    void append(QByteArray line);
    void writeOut();
    // Writes what is gathered and synchronises the current file to disk.
    void sync();
    // Deletes every file; the next line starts a new one.
    void removeAll();
    // Lines lost to a missing folder, a full disk or a failed open.
    qint64 failures() const { return m_failures; }

private:
    int slotCount() const;
    // The state files' entry of a slot, whatever the folder is called.
    static const StateFile::Entry* slotEntry(int slot);
    bool open();
    void close();
    void rotate();

    const QString m_folder;
    const qint64 m_fileBytes;
    const int m_count;

    int m_fd = -1;
    qint64 m_size = 0;
    QByteArray m_pending;
    qint64 m_pendingLines = 0;
    qint64 m_failures = 0;
};

} // namespace RcloneKit
