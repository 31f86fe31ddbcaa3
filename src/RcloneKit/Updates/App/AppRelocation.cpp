/*
 * Moves the program to an install folder where it can be replaced, and registers a launcher entry
 * for an installed copy. A decision is made first and carried out afterwards: plan() turns
 * gathered facts into one of four outcomes, and perform() acts on that value through a table of
 * file operations, so neither touches the disk itself. onDisk() fills that table with real
 * operations, while existing() supplies the kind of answer plan() asks for about a target that may
 * be taken. addLauncherEntry() stands apart and works on an install folder that already holds the
 * package's own entry and icons.
 */
#include "RcloneKit/Updates/App/AppRelocation.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

constexpr qint64 kMostInfoBytes = 65'536;
constexpr qint64 kMostEntryBytes = 65'536;

// Purely textual: "." and "..", doubled slashes and a trailing slash go, but links are not
// resolved. Without it "/opt/app/" would have an empty last part and itself as its parent.
QString clean(const QString& path)
{
    return QDir::cleanPath(path);
}

QString holding(const QString& path)
{
    return QFileInfo(clean(path)).path();
}

QString lastPart(const QString& path)
{
    return QFileInfo(clean(path)).fileName();
}

// A folder as the user knows it: the home folder as "~".
QString shown(const QString& folder, const QString& home)
{
    const QString cleaned = clean(folder);
    if (!home.isEmpty()) {
        const QString root = clean(home);
        if (cleaned == root)
            return u"~"_s;
        // The slash keeps a sibling apart: with home "/home/a", the folder "/home/ab/x" must not
        // be shown as "~b/x".
        if (cleaned.startsWith(root + u'/'))
            return u"~"_s + cleaned.mid(root.size());
    }
    return cleaned;
}

std::filesystem::path native(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Adds the full stop, because perform() puts this text at the very end of its messages.
QString sentence(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message()) + u'.';
}

} // namespace

// Decides without changing anything; the order of the tests matters. With version 1.4 running, a
// 1.3 of the same identifier at the target is replaced, while a 1.4 or 1.5 there is opened
// instead.
AppRelocation::Plan AppRelocation::plan(const Facts& facts, const AppUpdateConfig& config)
{
    if (facts.canReplaceHere)
        return Stay{};
    const Folder* folder = nullptr;
    // The first writable folder wins, so the order of the list is the order of preference.
    for (const Folder& candidate : facts.folders)
        if (candidate.writable) {
            folder = &candidate;
            break;
        }
    if (!folder)
        return Stay{};
    const QString target = clean(QDir(folder->path).filePath(config.installName.value_or(config.appName)));
    // A known original location counts before the running path here. If that is already the
    // target, there is nothing to move.
    if (target == clean(facts.original.value_or(facts.running)))
        return Stay{};
    // The original is only offered for the Trash when it can be written to; otherwise it stays
    // where it is.
    const std::optional<QString> trash = facts.originalWritable ? facts.original : std::optional<QString>();
    const std::optional<Existing> there = facts.existing ? facts.existing(target) : std::nullopt;
    if (!there)
        return Move{facts.running, target, false, trash};
    // A target without a readable identifier counts as somebody else's, so it is never replaced or
    // opened.
    if (!there->identifier || *there->identifier != config.identifier)
        return Blocked{target};
    // The identifier matched, so a missing version is treated as older and the copy is replaced.
    if (!there->version || *there->version < facts.version)
        return Move{facts.running, target, true, trash};
    return OpenExisting{target, trash};
}

AppRelocation::Outcome
AppRelocation::perform(const Plan& plan, const Files& files,
                       const std::function<std::optional<QString>(const QString&)>& check,
                       const QString& home)
{
    if (std::holds_alternative<Stay>(plan))
        return Failed{u"This copy can keep itself up to date where it is."_s};
    if (const auto* blocked = std::get_if<Blocked>(&plan))
        return Failed{u"Another app is called "_s + lastPart(blocked->install) + u" in "_s +
                      shown(holding(blocked->install), home) + u". Move or rename it, then try again."_s};
    // True only when the original was there and went to the Trash. A failure here does not undo or
    // fail the move; it merely shows in the outcome.
    const auto trashStarted = [&files](const std::optional<QString>& trash) {
        return trash && files.exists(*trash) && !files.trash(*trash);
    };
    if (const auto* existing = std::get_if<OpenExisting>(&plan))
        return Open{existing->install, false, trashStarted(existing->trash)};

    const Move& move = std::get<Move>(plan);
    const QString folder = holding(move.to);
    const QString folderName = shown(folder, home);
    // The copy is built beside its target, for example "/opt/.moving-App" for "/opt/App", so that
    // the last step is a rename within one folder and a partial copy never carries the final name.
    const QString staging = QDir(folder).filePath(u".moving-"_s + lastPart(move.to));
    const QString notCopied = u"It could not be copied to "_s + folderName + u": "_s;
    if (const Files::Error error = files.createFolder(folder))
        return Failed{notCopied + *error};
    // What an interrupted earlier attempt left behind.
    files.remove(staging);
    if (const Files::Error error = files.copy(move.from, staging)) {
        files.remove(staging);
        return Failed{notCopied + *error};
    }
    // The check sees the finished copy while the older install is still in place, so a bad copy
    // costs nothing but the staging folder.
    if (const std::optional<QString> problem = check(staging)) {
        files.remove(staging);
        return Failed{u"The copy did not check out ("_s + *problem + u"). Nothing was changed."_s};
    }
    // The rename below does not overwrite, so the older copy has to leave the target first.
    if (move.replacing)
        if (const Files::Error error = files.trash(move.to)) {
            files.remove(staging);
            return Failed{u"The older copy in "_s + folderName + u" could not be put in the Trash: "_s +
                          *error};
        }
    if (const Files::Error error = files.rename(staging, move.to)) {
        files.remove(staging);
        return Failed{u"The copy could not be put in place: "_s + *error};
    }
    // The original goes last, once the new copy stands at its target.
    return Open{move.to, move.replacing, trashStarted(move.trash)};
}

AppRelocation::Files AppRelocation::Files::onDisk(std::function<Error(const QString&)> trash)
{
    Files files;
    // Existing files are not overwritten but reported as an error, which is why perform() clears
    // the staging folder before copying.
    files.copy = [](const QString& from, const QString& to) -> Error {
        std::error_code error;
        // Links stay links: a link in the copy must not turn into what it pointed at elsewhere.
        std::filesystem::copy(
            native(from), native(to),
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
        if (error)
            return sentence(error);
        return std::nullopt;
    };
    // Looks at the link itself, so a dangling link counts as present. A path whose status cannot
    // be read counts as absent.
    files.exists = [](const QString& path) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(native(path), error));
    };
    files.trash = std::move(trash);
    files.rename = [](const QString& from, const QString& to) -> Error {
        // RENAME_NOREPLACE makes the call fail when something has appeared at the target since the
        // plan was made, instead of replacing it.
        if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                        QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0)
            return std::nullopt;
        return sentence(std::error_code(errno, std::generic_category()));
    };
    files.remove = [](const QString& path) {
        std::error_code error;
        std::filesystem::remove_all(native(path), error);
    };
    files.createFolder = [](const QString& path) -> Error {
        std::error_code error;
        std::filesystem::create_directories(native(path), error);
        if (error)
            return sentence(error);
        return std::nullopt;
    };
    return files;
}

// Nothing means the path is free. Something there without usable info comes back with empty
// fields, which plan() turns into Blocked.
std::optional<AppRelocation::Existing> AppRelocation::existing(const QString& path)
{
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(native(path), error)))
        return std::nullopt;
    Existing found;
    QFile file(QDir(path).filePath(u"app-info.json"_s));
    const QFileInfo info(file.fileName());
    // A link, a non-file or an oversized file is not read at all.
    if (info.isSymLink() || !info.isFile() || info.size() > kMostInfoBytes || !file.open(QIODevice::ReadOnly))
        return found;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    if (const QJsonValue identifier = object.value(u"identifier"_s); identifier.isString())
        found.identifier = identifier.toString();
    if (const QJsonValue version = object.value(u"version"_s); version.isString())
        found.version = AppVersion::from(version.toString());
    return found;
}

QString AppRelocation::userFolder(const QString& home)
{
    return QDir(home).filePath(u".local/opt"_s);
}

// Builds the program part of an Exec value, or nothing when a control character, such as a line
// break, would spoil the entry. "/opt/My App/bin/x" with "%U" becomes "/opt/My App/bin/x" in
// double quotes, followed by a space and %U.
std::optional<QString> AppRelocation::execLine(const QString& program, const QString& fieldCodes)
{
    for (const QChar c : program)
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    // Reserved characters put the program in double quotes, inside which four characters take a
    // backslash; the value's own escaping then doubles every backslash, and "%" is a field code.
    static const QString reserved = u" \t\"'\\><~|&;$*?#()`"_s;
    const bool quote =
        std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    QString word;
    if (quote) {
        word = u"\""_s;
        for (const QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                word += u'\\';
            word += c;
        }
        word += u'"';
    } else {
        word = program;
    }
    // Has to follow the quoting, so that the backslashes added there are doubled too: a "$" ends
    // up as two backslashes and "$", a literal backslash as four.
    word.replace(u"\\"_s, u"\\\\"_s);
    word.replace(u"%"_s, u"%%"_s);
    return fieldCodes.isEmpty() ? word : word + u' ' + fieldCodes;
}

namespace {

// The field codes after the program in an entry's Exec value ("%U"); the program may be quoted.
QString fieldCodesOf(const QString& exec)
{
    qsizetype at = 0;
    if (exec.startsWith(u'"')) {
        at = 1;
        // A backslash takes the next character with it, so an escaped quote does not end the
        // program. With no closing quote the position runs past the end, and mid() then gives an
        // empty string.
        while (at < exec.size() && exec[at] != u'"')
            at += exec[at] == u'\\' ? 2 : 1;
        ++at;
    } else {
        while (at < exec.size() && exec[at] != u' ')
            ++at;
    }
    return exec.mid(at).trimmed();
}

// QFile::copy() refuses an existing target, hence the removal first.
bool copyReplacing(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

// Rewrites the packaged entry in memory, copies the icons, and writes the entry last, so a failure
// on the way leaves an earlier entry as it was.
bool AppRelocation::addLauncherEntry(const QString& install, const QString& dataHome, const QString& appId,
                                     const AppUpdateConfig& config)
{
    const QString entryName = appId + u".desktop"_s;
    QFile source(QDir(install).filePath(u"share/applications/"_s + entryName));
    if (QFileInfo(source.fileName()).isSymLink() || QFileInfo(source.fileName()).size() > kMostEntryBytes ||
        !source.open(QIODevice::ReadOnly))
        return false;
    const QString program = QDir(install).filePath(u"bin/"_s + config.executable);
    QStringList lines = QString::fromUtf8(source.readAll()).split(u'\n');
    bool inMain = false;
    bool wrote = false;
    // Each group header switches inMain, so Exec lines in other groups keep their text.
    for (QString& line : lines) {
        if (line.startsWith(u'['))
            inMain = line.trimmed() == u"[Desktop Entry]"_s;
        // The entry came with the package and names wherever that was built for; it starts this
        // install folder's program instead.
        if (inMain && line.startsWith(u"Exec="_s)) {
            const std::optional<QString> exec = execLine(program, fieldCodesOf(line.mid(5)));
            if (!exec)
                return false;
            line = u"Exec="_s + *exec;
            wrote = true;
        }
        // A plain value, in which only the backslash is escaped.
        if (inMain && line.startsWith(u"TryExec="_s))
            line = u"TryExec="_s + QString(program).replace(u"\\"_s, u"\\\\"_s);
    }
    // An entry without an Exec line in its main group is given up before anything is written.
    if (!wrote)
        return false;

    QDirIterator icons(QDir(install).filePath(u"share/icons"_s), {appId + u".png"_s, appId + u".svg"_s},
                       QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    const QString iconsRoot = clean(QDir(install).filePath(u"share/icons"_s));
    while (icons.hasNext()) {
        const QString icon = clean(icons.next());
        // The path below "share/icons" is kept: "share/icons/hicolor/48x48/apps/x.png" lands in
        // "icons/hicolor/48x48/apps/x.png" under dataHome. Both paths were cleaned, so cutting by
        // the root's length fits.
        if (!copyReplacing(icon, QDir(dataHome).filePath(u"icons"_s + icon.mid(iconsRoot.size()))))
            return false;
    }

    const QString folder = QDir(dataHome).filePath(u"applications"_s);
    if (!QDir().mkpath(folder))
        return false;
    QSaveFile entry(QDir(folder).filePath(entryName));
    if (!entry.open(QIODevice::WriteOnly))
        return false;
    entry.write(lines.join(u'\n').toUtf8());
    // QSaveFile writes to a temporary file and puts it in place only here; an earlier write error
    // makes this return false.
    return entry.commit();
}

} // namespace RcloneKit
