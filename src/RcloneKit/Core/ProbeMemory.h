#pragma once

#include "RcloneKit/Core/RcloneInstall.h"

#include <QList>
#include <QString>
#include <optional>

namespace RcloneKit {

// What each program answered "version" last time, tied to the file that answered. Asking rclone its
// version costs it a look at the system (a quarter of a second on Debian, most of a launch), and the
// same file gives the same answer: a program whose file is still the one that answered, by device,
// inode, size and its modification and change times, is taken at its word without a run. Replacing,
// rewriting, touching or re-linking the file changes one of them, and the program is asked again.
// Kept in a state file of its own; one that cannot be read is set aside and the programs are asked.
class ProbeMemory {
public:
    static constexpr const char* fileName = "rclone-answers.json";

    struct Identity {
        qint64 device = 0;
        qint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Identity&) const = default;
    };
    // The identity of the file a path runs (links followed, as running it follows them).
    static std::optional<Identity> identity(const QString& path);

    // Reads what `file` keeps; a missing file keeps nothing.
    explicit ProbeMemory(QString file);

    // The answer of the program at `path` when its file is the one that gave it, with `origin` as
    // this search sees it.
    std::optional<RcloneInstall> recall(const QString& path, RcloneInstall::Origin origin) const;
    // Keeps the answer of a program just asked, tied to `asked`, its file as it stood before the run:
    // a file changed while it ran is kept nothing of.
    void remember(const RcloneInstall& install, const Identity& asked);
    // Drops what `path` answered before: it did not answer now.
    void forget(const QString& path);
    // Writes what changed since the file was read or last saved.
    void save();

private:
    struct Answer {
        QString path;
        Identity file;
        QString version;
        std::optional<RcloneArch> arch;
    };

    QString m_file;
    QList<Answer> m_answers;
    bool m_changed = false;
};

} // namespace RcloneKit
