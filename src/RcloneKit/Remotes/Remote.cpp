/*
 * Turns what rclone prints about its remotes into Remote values and gives each one the words shown
 * for it. There are two sources, the listremotes output in its JSON and long forms and the "config
 * dump" object, and the readers of both throw RcloneError::unreadable rather than return a part of
 * a list. Names that hold ":" or "," go to the caller's leftOut instead of the result. The long
 * form carries no descriptions, so its result is meant to pass through withDescriptions together
 * with a dump. Nothing is kept between calls except the fixed table of display names.
 */
#include "RcloneKit/Remotes/Remote.h"

#include "RcloneKit/Core/RcloneError.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace RcloneKit {

namespace {

const QString kRemotesWhat = QStringLiteral("the list of remotes");

// A missing key or null is absent; any other type than text makes the record unreadable.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key, const QString& what)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw RcloneError::unreadable(what);
    return value.toString();
}

// rclone reads an argument's remote name up to the first ":" and its options from the first ",":
// a hand-edited section named "a:b" or "a,b" can never be reached under its own name, and its argument
// would reach remote "a" instead. Such remotes are not offered at all.
bool addressable(const QString& name)
{
    return !name.contains(QLatin1Char(':')) && !name.contains(QLatin1Char(','));
}

} // namespace

// A description of spaces only counts as none, so a list never shows a blank row: "  Work " gives
// "Work", "   " gives the name.
QString Remote::label() const
{
    if (description) {
        const QString trimmed = description->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return name;
}

QString Remote::kind() const
{
    // The type is its own fallback: "sftp" gives "SFTP", while a type outside the table is shown
    // as rclone spells it.
    return kinds().value(type, type);
}

const QHash<QString, QString>& Remote::kinds()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QHash<QString, QString> table = {
        {QStringLiteral("drive"), QStringLiteral("Google Drive")},
        {QStringLiteral("dropbox"), QStringLiteral("Dropbox")},
        {QStringLiteral("sftp"), QStringLiteral("SFTP")},
        {QStringLiteral("s3"), QStringLiteral("S3")},
        {QStringLiteral("b2"), QStringLiteral("Backblaze B2")},
        {QStringLiteral("onedrive"), QStringLiteral("OneDrive")},
        {QStringLiteral("box"), QStringLiteral("Box")},
        {QStringLiteral("ftp"), QStringLiteral("FTP")},
        {QStringLiteral("webdav"), QStringLiteral("WebDAV")},
        {QStringLiteral("smb"), QStringLiteral("SMB")},
        {QStringLiteral("azureblob"), QStringLiteral("Azure Blob")},
        {QStringLiteral("google cloud storage"), QStringLiteral("Google Cloud Storage")},
        {QStringLiteral("crypt"), QStringLiteral("Crypt")},
        {QStringLiteral("alias"), QStringLiteral("Alias")},
        {QStringLiteral("union"), QStringLiteral("Union")},
        {QStringLiteral("local"), QStringLiteral("This computer")},
        {QStringLiteral("http"), QStringLiteral("HTTP")},
        {QStringLiteral("mega"), QStringLiteral("Mega")},
        {QStringLiteral("pcloud"), QStringLiteral("pCloud")},
        {QStringLiteral("swift"), QStringLiteral("Swift")},
        {QStringLiteral("sharefile"), QStringLiteral("ShareFile")},
        {QStringLiteral("hdfs"), QStringLiteral("HDFS")},
    };
    return table;
}

QList<Remote> Remote::parse(const QByteArray& data, QStringList* leftOut)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Empty output is not an array and throws, while "[]" is a valid answer that gives an empty
    // list.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw RcloneError::unreadable(kRemotesWhat);
    QList<Remote> remotes;
    const QJsonArray array = document.array();
    remotes.reserve(array.size());
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            throw RcloneError::unreadable(kRemotesWhat);
        const QJsonObject record = value.toObject();
        const QJsonValue name = record.value(QLatin1String("name"));
        if (!name.isString())
            throw RcloneError::unreadable(kRemotesWhat);
        // Both optional fields are read before the name is tested, so a record with, say, a number
        // as its type fails the whole list even when its name would be left out. A missing type
        // becomes an empty string.
        const QString type = optionalText(record, QStringLiteral("type"), kRemotesWhat).value_or(QString());
        const std::optional<QString> description =
            optionalText(record, QStringLiteral("description"), kRemotesWhat);
        if (!addressable(name.toString())) {
            if (leftOut)
                leftOut->append(name.toString());
            continue;
        }
        remotes.append(Remote{name.toString(), type, description});
    }
    return remotes;
}

QList<Remote> Remote::parseLong(const QByteArray& data, QStringList* leftOut)
{
    QList<Remote> remotes;
    // A final newline leaves an empty last piece, and blank pieces are skipped. Output without any
    // text therefore gives an empty list here, where parse would throw.
    for (const QByteArray& line : data.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.trimmed().isEmpty())
            continue;
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        // -1 is a line without a colon, 0 a line with no name before it. Neither can be a remote,
        // so the output is not the expected list.
        if (colon <= 0)
            throw RcloneError::unreadable(kRemotesWhat);
        const QString type = text.mid(colon + 1).trimmed();
        // Backend types hold no ":". One here means the name itself held a colon, and the name runs to
        // the last one.
        if (type.contains(QLatin1Char(':')) || !addressable(text.left(colon))) {
            // Cutting at the last colon restores the whole name. For "a:b: drive" the first colon
            // is at 1 and the rest, "b: drive", still holds one, so "a:b" is reported. For "a,b:
            // drive" the only colon gives "a,b".
            if (leftOut)
                leftOut->append(text.left(text.lastIndexOf(QLatin1Char(':'))));
            continue;
        }
        remotes.append(Remote{text.left(colon), type, std::nullopt});
    }
    return remotes;
}

// Takes the list by value, fills in the copy and returns it, so the order and number of remotes
// stay as they came.
QList<Remote> Remote::withDescriptions(QList<Remote> remotes, const QByteArray& dump)
{
    const QString what = QStringLiteral("the configuration");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(dump, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw RcloneError::unreadable(what);
    const QJsonObject sections = document.object();
    for (Remote& remote : remotes) {
        const QJsonValue section = sections.value(remote.name);
        // Without a section the remote keeps the description it arrived with.
        if (section.isUndefined())
            continue;
        if (!section.isObject())
            throw RcloneError::unreadable(what);
        const QJsonValue description = section.toObject().value(QLatin1String("description"));
        // Text replaces what the remote had, and anything else clears it. Unlike in parse, a
        // description of another type is no error here.
        remote.description =
            description.isString() ? std::optional<QString>(description.toString()) : std::nullopt;
    }
    return remotes;
}

QList<Remote> Remote::fromDump(const QByteArray& dump, QStringList* leftOut)
{
    const QString what = QStringLiteral("the configuration");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(dump, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw RcloneError::unreadable(what);
    const QJsonObject sections = document.object();
    // The keys come ordered by UTF-16 units. There U+1F600 starts with 0xD83D and precedes U+FF5E,
    // but as UTF-8 it starts with 0xF0 and follows 0xEF, hence the second sort.
    QStringList names = sections.keys();
    // rclone sorts the names as bytes; QString's order differs for characters beyond the BMP.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    QList<Remote> remotes;
    for (const QString& name : names) {
        const QJsonValue section = sections.value(name);
        // Tested before the name, so a malformed section fails the read even if its name would be
        // left out.
        if (!section.isObject())
            throw RcloneError::unreadable(what);
        if (!addressable(name)) {
            if (leftOut)
                leftOut->append(name);
            continue;
        }
        const QJsonObject keys = section.toObject();
        const QJsonValue type = keys.value(QLatin1String("type"));
        const QJsonValue description = keys.value(QLatin1String("description"));
        remotes.append(
            Remote{name, type.isString() ? type.toString() : QString(),
                   description.isString() ? std::optional<QString>(description.toString()) : std::nullopt});
    }
    return remotes;
}

// Must agree with the defaulted operator==, which tells a missing description from an empty one.
// has_value() goes into the hash because value_or gives an empty string for both.
size_t qHash(const Remote& remote, size_t seed)
{
    return qHashMulti(seed, remote.name, remote.type, remote.description.has_value(),
                      remote.description.value_or(QString()));
}

} // namespace RcloneKit
