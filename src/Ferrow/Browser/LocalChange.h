#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace Ferrow {

// A change to this computer's disk that the system refused, with the sentence the panel shows.
class LocalChangeError final : public std::exception {
public:
    explicit LocalChangeError(int code) : m_code(code) {}
    // The errno of the refusal.
    int code() const { return m_code; }
    QString errorDescription() const;
    const char* what() const noexcept override { return "the disk refused the change"; }

private:
    int m_code;
};

// The folder operations of this computer's panel, each one call into the system that never replaces
// what is there: a check of the shown rows cannot see hidden items. They block on the disk, so the
// panel calls them on a worker thread.
namespace LocalChange {

// Makes the one folder at `path`, never its parents; throws LocalChangeError.
void makeFolder(const QString& path);
// Renames `from` to `to` (the paths' own bytes) in one step that fails when anything stands at `to` (a
// name that differs only in letter case from `from` on a disk that ignores case excepted); throws
// LocalChangeError.
void rename(const QByteArray& from, const QByteArray& to);
// Deletes the item at `path` (its own bytes) for good: a file or a link itself, a folder with all it
// holds (links in it are never followed); throws LocalChangeError at the first item the system refuses.
void remove(const QByteArray& path);

} // namespace LocalChange

} // namespace Ferrow
