#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// Why an item did not go to the Trash. The item is then still where it was: a refusal is never
// followed by a copy or a delete.
class TrashError final : public std::exception {
public:
    enum class Case {
        // Nothing stands at the path any more.
        gone,
        // The system does not let this user change the folder that holds it.
        denied,
        // Its disk has no trash folder this user may use, and none can be made.
        noTrash,
        // Its name is too long for the note of its old place that the Trash keeps beside it (see
        // Trash::longestName).
        nameTooLong,
        failed,
    };

    explicit TrashError(Case kind) : m_case(kind) {}
    Case kind() const { return m_case; }
    // One sentence for the user, to stand after a sentence that says what did not happen.
    QString errorDescription() const;
    // The journal's word.
    QString word() const;
    const char* what() const noexcept override { return "the item could not be moved to the Trash"; }

private:
    Case m_case;
};

// The freedesktop Trash that file managers show, through GIO: the item is renamed into the trash of
// its disk (the home trash on the home folder's disk, a top folder's trash elsewhere) under a free
// name, beside a .trashinfo that records its old place percent-encoded, so a file manager can put it
// back. Not QFile::moveToTrash: Qt 6.4 writes that place unescaped, and when it cannot make the home
// trash it reports success after moving the item into the current folder.
namespace Trash {

// The longest name, in bytes, that goes to the Trash: 255 less ".trashinfo", the temporary's
// ".XXXXXX" and room for a suffix such as ".12" that a second item of one name gets.
inline constexpr qsizetype longestName = 255 - 10 - 7 - 4;

// Moves the file or folder at the absolute `path` (a link itself, never what it points to) into the
// Trash; throws TrashError. It blocks on the disk, a dead network mount for long: never call it on
// the main thread.
void move(const QString& path);
// The same for the absolute path's own bytes, for a name that is not valid UTF-8.
void moveNative(const QByteArray& path);

// The same on the disk threads; the caller resumes on its own thread.
QCoro::Task<void> moveOffMain(QString path);

} // namespace Trash

} // namespace Ferrow
