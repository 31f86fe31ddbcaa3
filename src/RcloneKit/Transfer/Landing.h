#pragma once

#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>

namespace RcloneKit {

// How one top folder of an upload task lands while it is sent, so that anyone looking at the remote
// sees it is not complete: under a temporary name ("Shot STILL UPLOADING"), or under its own name
// beside a note file. Kept with its task, so that a run cut off goes on in exactly the folder it made.
struct Landing {
    enum class Way { title, note };

    // The local path of the top folder.
    QString item;
    // Its own name, the name it has on the remote once the task is done.
    QString name;
    // Its name on the remote while the task runs: the temporary name (as found there) or its own name.
    QString folder;
    Way way = Way::title;
    // The folder is the upload's own under its temporary name (every landing by title).
    bool fresh = false;

    // The landing folder inside the task's destination.
    RemoteLocation place(const RemoteLocation& destination) const;
    // The folder still has to get its own name back.
    bool renamePending() const { return folder != name; }

    // {"item", "name", "folder", "way", "fresh"}; every key is required.
    QJsonObject toJson() const;
    static std::optional<Landing> fromJson(const QJsonObject& object);

    bool operator==(const Landing&) const = default;
};

inline std::span<const EnumWord<Landing::Way>> enumWords(Landing::Way)
{
    using enum Landing::Way;
    static constexpr EnumWord<Landing::Way> words[] = {{title, "title"}, {note, "note"}};
    return words;
}

// The rules that choose how a folder lands. Names compare as the remote compares them: Dropbox, SFTP
// servers and local disks as case-blind, everything else exactly; always under canonical equivalence,
// so a composed and a decomposed accent are one name. Pure; the task runner does the listing and
// renaming.
namespace UploadLanding {

// " STILL UPLOADING", with its leading blank.
const QString& suffix();
// "!STILL UPLOADING.txt".
const QString& noteName();
// " UPLOAD FAILED", with its leading blank: what a folder that a failed upload made is named after,
// once it holds some of the files.
const QString& failedSuffix();
// The longest temporary name, in UTF-8 bytes.
inline constexpr int maxNameBytes = 255;
// A folder of at least this many files does not land by title on Dropbox.
inline constexpr int dropboxMostFiles = 8000;

// What `decide` answers: go on in the temporary folder found (its name as listed), land by note
// (why: "exists", "kind", "long" or "big"), or try a landing by title.
struct Choice {
    enum class Kind { goOn, note, tryTitle };
    Kind kind = Kind::tryTitle;
    // The listed name for goOn, the reason for note, empty for tryTitle.
    QString text;

    static Choice goOn(QString listed) { return {Kind::goOn, std::move(listed)}; }
    static Choice note(QString why) { return {Kind::note, std::move(why)}; }
    static Choice tryTitle() { return {Kind::tryTitle, QString()}; }

    bool operator==(const Choice&) const = default;
};

QString temporary(const QString& name);
// The types that take landings by title: drive, dropbox, sftp, local. No type, no title.
bool allows(const std::optional<QString>& type);
bool same(const QString& a, const QString& b, const std::optional<QString>& type);
// The first listed name that is the same as `name`, as listed.
std::optional<QString> found(const QString& name, const QStringList& listed,
                             const std::optional<QString>& type);
// As `found`, but on SFTP only the exact name: a case twin there is someone else's folder.
std::optional<QString> foundOwn(const QString& temporaryName, const QStringList& listed,
                                const std::optional<QString>& type);
Choice decide(const QString& name, const QStringList& there, const std::optional<QString>& type,
              qint64 files);

QString noteText(const QDateTime& started, const QTimeZone& zone);
QString finishedText(const QDateTime& finished, const QTimeZone& zone);
// A note left where a cancelled upload had sent some files, and one left by an upload the quit
// stopped, which the next launch goes on with.
QString stoppedText(const QDateTime& stopped, const QTimeZone& zone);
QString quitText(const QDateTime& stopped, const QTimeZone& zone);
QString failedText(const QDateTime& failed, const QTimeZone& zone);

} // namespace UploadLanding

} // namespace RcloneKit
