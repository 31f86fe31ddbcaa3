#pragma once

#include <QString>
#include <optional>

namespace RcloneKit {

// The folder of the application's own rclone: the live program, the one before it, and the downloads
// in progress. An install never leaves the folder without a complete live program, and a half-done
// one is finished or undone at the next start. The rclone updater is its only writer.
class RcloneStore {
public:
    explicit RcloneStore(QString folder);

    const QString& folder() const { return m_folder; }
    // "rclone": the program in use.
    QString live() const;
    // "rclone.previous": the program that was live before the last install.
    QString previous() const;
    // "staging": one folder per download in progress.
    QString staging() const;

    // Whether something is at the path; a link whose target is gone exists.
    static bool exists(const QString& path);
    bool hasLive() const { return exists(live()); }
    bool hasPrevious() const { return exists(previous()); }
    // "device:inode" of the path itself; two names of one file give the same text.
    static std::optional<QString> identity(const QString& path);

    // A fresh, empty download folder; any earlier one is thrown away. Throws UpdateFailure::cannotSave.
    QString newStagingFolder() const;
    void wipeStaging() const;
    // Makes the staged program live and keeps the former live program as the previous one. The staged
    // file must lie on the folder's file system. Throws UpdateFailure::cannotSave.
    void install(const QString& staged) const;
    // Puts the previous program back, or removes the live one when there is none. Throws
    // UpdateFailure::cannotSave.
    void rollback() const;
    void removeLive() const;
    // Renames the previous program over the live one; false when there is none or the rename failed.
    bool restorePrevious() const;
    // Finishes or undoes a half-done install; called when the updater starts.
    void recover() const;

    // Linux keeps no download mark on files: nothing to test or strip.
    static bool hasQuarantine(const QString& path);
    static void stripQuarantine(const QString& path);

    bool operator==(const RcloneStore&) const = default;

private:
    QString previousTemp() const;
    QString m_folder;
};

} // namespace RcloneKit
