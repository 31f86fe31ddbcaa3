#include "Ferrow/Launch/LegacyMigration.h"

#include "Ferrow/Settings/QSettingsStore.h"
#include "Ferrow/Settings/SettingsTable.h"
#include "Ferrow/Uploads/UploadTaskStore.h"
#include "RcloneKit/Core/RefusedFlags.h"
#include "RcloneKit/Core/ShellWords.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Transfer/QuotaMeter.h"
#include "RcloneKit/Util/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

const QStringList LegacyMigration::credentialWords = {u"token"_s,  u"secret"_s,     u"password"_s,
                                                      u"passwd"_s, u"credential"_s, u"refresh"_s,
                                                      u"apikey"_s, u"bearer"_s,     u"privatekey"_s};
const QStringList LegacyMigration::credentialShapes = {u"accesstoken"_s, u"refreshtoken"_s, u"clientsecret"_s,
                                                       u"privatekey"_s};
const QSet<QString> LegacyMigration::optionKeys = {u"rcloneOptions"_s, u"downloadOptions"_s,
                                                   u"uploadOptions"_s, u"extraFlags"_s};

namespace {

constexpr auto kPrivateFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr auto kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool holdsAny(const QString& text, const QStringList& parts)
{
    return std::any_of(parts.begin(), parts.end(), [&](const QString& part) { return text.contains(part); });
}

// A flag that carries a credential in either form, "--sftp-pass X" or "--sftp-pass=X": its name holds
// a credential word, or one of its parts is rclone's word for a password or a key. The flag that only
// turns rclone's password question off is none.
bool isCredentialFlag(const QString& word)
{
    if (!word.startsWith(u'-'))
        return false;
    qsizetype start = 0;
    while (start < word.size() && word.at(start) == u'-')
        ++start;
    const QString name = word.mid(start).section(u'=', 0, 0).toLower();
    if (name.isEmpty())
        return false;
    if (holdsAny(LegacyMigration::plain(name).remove(u"askpassword"_s), LegacyMigration::credentialWords))
        return true;
    static const QRegularExpression separators(u"[-_]"_s);
    const QStringList parts = name.split(separators, Qt::SkipEmptyParts);
    return parts.contains(u"pass"_s) || parts.contains(u"key"_s) || parts.contains(u"pem"_s);
}

// The settings that are whole numbers or flags here: an INI file keeps every value as text.
const QSet<QString>& numberKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> out;
#define FERROW_NUMBER_KEY(Type, getter, Setter, key, ...)                                                    \
    if constexpr (std::is_same_v<Type, int>)                                                                 \
        out.insert(QStringLiteral(key));
        FERROW_APP_SETTINGS(FERROW_NUMBER_KEY)
#undef FERROW_NUMBER_KEY
        return out;
    }();
    return keys;
}

const QSet<QString>& flagKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> out;
#define FERROW_FLAG_KEY(Type, getter, Setter, key, ...)                                                      \
    if constexpr (std::is_same_v<Type, bool>)                                                                \
        out.insert(QStringLiteral(key));
        FERROW_APP_SETTINGS(FERROW_FLAG_KEY)
#undef FERROW_FLAG_KEY
        return out;
    }();
    return keys;
}

QVariant asStored(const QString& key, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value;
    case QMetaType::QStringList:
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(value.toStringList())).toJson(QJsonDocument::Compact));
    case QMetaType::QString: {
        const QString text = value.toString();
        if (numberKeys().contains(key)) {
            bool ok = false;
            const qlonglong number = text.trimmed().toLongLong(&ok);
            if (ok)
                return number;
        }
        if (flagKeys().contains(key)) {
            const QString word = text.trimmed().toLower();
            if (word == u"true" || word == u"false")
                return word == u"true";
        }
        return text;
    }
    default:
        // Sizes, rectangles, bytes …: nothing this edition stores.
        return {};
    }
}

// The former edition's files are read with the same cap as our own state files.
std::optional<QByteArray> readCapped(const QString& path)
{
    StateFile::Contents read = StateFile::read(path);
    if (read.kind != StateFile::Contents::Kind::read)
        return std::nullopt;
    return std::move(read.bytes);
}

std::optional<QString> readWhole(const QString& path)
{
    const std::optional<QByteArray> bytes = readCapped(path);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

std::optional<QuotaLedger> readLedger(const QString& path)
{
    const std::optional<QByteArray> bytes = readCapped(path);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return QuotaLedger::fromJson(document.object());
}

std::optional<QList<StoredUpload>> readUploads(const QString& path)
{
    const std::optional<QByteArray> bytes = readCapped(path);
    if (!bytes)
        return std::nullopt;
    auto decoded = UploadTaskStore::decode(*bytes);
    if (auto* uploads = std::get_if<QList<StoredUpload>>(&decoded))
        return std::move(*uploads);
    return std::nullopt;
}

const WallClock& clockOf(const WallClock* wall)
{
    static const SystemWallClock system;
    return wall ? *wall : system;
}

// Makes `folder` with its parents; the ones made here are private, as every folder Ferrow makes.
bool makeFolder(const QString& folder)
{
    QStringList missing;
    QString at = QDir::cleanPath(folder);
    while (!at.isEmpty() && !QFileInfo(at).exists() && !QFileInfo(at).isSymLink()) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    if (!QDir().mkpath(folder))
        return false;
    for (const QString& made : std::as_const(missing))
        QFile::setPermissions(made, kPrivateFolder);
    return QFileInfo(folder).isDir();
}

QString programName(QString exeTarget)
{
    if (exeTarget.endsWith(u" (deleted)"_s))
        exeTarget.chop(10);
    return QFileInfo(exeTarget).fileName();
}

} // namespace

QString LegacyMigration::Outcome::word() const
{
    switch (kind) {
    case Kind::imported:
        return u"imported"_s;
    case Kind::failed:
        return u"failed"_s;
    case Kind::alreadyImported:
        return u"alreadyImported"_s;
    case Kind::nothingToImport:
        return u"nothingToImport"_s;
    case Kind::oldAppRunning:
        return u"oldAppRunning"_s;
    }
    return {};
}

JournalFields LegacyMigration::Outcome::fields() const
{
    JournalFields out{{u"outcome"_s, JournalValue::word(word())}};
    if (kind == Kind::imported) {
        out.append({u"settings"_s, JournalValue::integer(settings)});
        out.append({u"files"_s, JournalValue::integer(files)});
    }
    if (kind == Kind::failed)
        out.append({u"err"_s, JournalValue::message(error)});
    return out;
}

QString LegacyMigration::plain(const QString& text)
{
    QString out = text.toLower();
    out.remove(u'-');
    out.remove(u'_');
    out.remove(u' ');
    out.remove(u'"');
    return out;
}

bool LegacyMigration::looksLikeACredentialName(const QString& name)
{
    return holdsAny(plain(name), credentialWords);
}

bool LegacyMigration::looksLikeACredentialValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    const QString p = plain(text);
    if (holdsAny(p, credentialShapes))
        return true;
    const QString asked = QString(p).remove(u"askpassword"_s);
    if (asked.contains(u"password="_s) || asked.contains(u"pass="_s))
        return true;
    if (text.startsWith(u"ya29."_s) || text.startsWith(u"Bearer "_s))
        return true;
    if (text.contains(u"-----BEGIN"_s))
        return true;
    const QStringList words = ShellWords::split(text);
    return std::any_of(words.begin(), words.end(), isCredentialFlag);
}

LegacyMigration::Outcome LegacyMigration::run() const
{
    const QSet<QString> current = currentKeys();
    if (current.contains(marker))
        return Outcome::of(Outcome::Kind::alreadyImported);
    const QVariantMap settings = oldSettings().value_or(QVariantMap());
    const QFileInfo folderInfo(oldFolder);
    const bool hasFolder = !oldFolder.isEmpty() && folderInfo.isDir() && !folderInfo.isSymLink();
    if (settings.isEmpty() && !hasFolder)
        return Outcome::of(Outcome::Kind::nothingToImport);
    if (oldAppIsOpen())
        return Outcome::of(Outcome::Kind::oldAppRunning);

    int written = 0;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        if (key == marker)
            continue;
        if (looksLikeACredentialName(key) || looksLikeACredentialValue(value))
            continue;
        // An options text that would break or open every run is not brought here, where the runs
        // would ignore it and the settings window would keep refusing it.
        if (optionKeys.contains(key) && value.typeId() == QMetaType::QString &&
            RefusedFlags::firstIn(value.toString()))
            continue;
        QString newKey = key;
        if (key.startsWith(u"NSWindow Frame "_s))
            newKey.replace(oldModule, newModule);
        if (current.contains(newKey))
            continue;
        store(newKey, value);
        ++written;
    }

    QStringList files;
    if (hasFolder) {
        try {
            files = copyMissing(oldFolder, newFolder, QString());
        } catch (const CopyFailure& failure) {
            return Outcome::failed(failure.description);
        }
        if (files.contains(QString::fromLatin1(UploadTaskStore::fileName)))
            pointReportsHere(QDir(newFolder).filePath(QString::fromLatin1(UploadTaskStore::fileName)));
    }
    store(marker, oldDomain);
    return Outcome::imported(written, int(files.size()));
}

QStringList LegacyMigration::copyMissing(const QString& from, const QString& to, const QString& within) const
{
    if (!makeFolder(to))
        throw CopyFailure{u"The folder %1 could not be made."_s.arg(QDir::toNativeSeparators(to))};
    std::error_code error;
    std::filesystem::directory_iterator listing(QFile::encodeName(from).toStdString(), error);
    if (error)
        throw CopyFailure{u"The folder %1 could not be read: %2."_s.arg(
            QDir::toNativeSeparators(from), QString::fromStdString(error.message()))};
    QStringList names;
    for (const auto& entry : listing)
        names.append(QFile::decodeName(QByteArray::fromStdString(entry.path().filename().native())));
    names.sort();

    QStringList copied;
    for (const QString& name : std::as_const(names)) {
        if (skipped.contains(name))
            continue;
        if (within.isEmpty() && appManaged.contains(name.toLower()))
            continue;
        if (looksLikeACredentialName(name))
            continue;
        const QString source = QDir(from).filePath(name);
        const QString target = QDir(to).filePath(name);
        const QFileInfo sourceInfo(source);
        if (sourceInfo.isSymLink())
            continue;
        if (!sourceInfo.exists())
            continue;
        const QFileInfo targetInfo(target);
        const bool targetThere = targetInfo.exists() || targetInfo.isSymLink();
        if (sourceInfo.isDir()) {
            // A link here is never written through: it may lead out of this edition's folder.
            if (targetInfo.isSymLink())
                continue;
            copied += copyMissing(source, target, within + name + u'/');
            continue;
        }
        // A pipe, a socket or a device is no file an edition wrote, and reading a pipe would wait
        // for a writer forever.
        if (!sourceInfo.isFile())
            continue;
        if (targetThere) {
            if (within.isEmpty() && joinKnownFile(name, source, target))
                copied.append(name);
            continue;
        }
        if (!QFile::copy(source, target))
            throw CopyFailure{u"%1 could not be copied to %2."_s.arg(QDir::toNativeSeparators(source),
                                                                     QDir::toNativeSeparators(target))};
        QFile::setPermissions(target, kPrivateFile);
        copied.append(within + name);
    }
    return copied;
}

bool LegacyMigration::joinKnownFile(const QString& name, const QString& from, const QString& to) const
{
    if (name == QLatin1String(UploadTaskStore::fileName)) {
        std::optional<QList<StoredUpload>> here = readUploads(to);
        if (!here)
            return false;
        const std::optional<QList<StoredUpload>> earlier = readUploads(from);
        if (!earlier)
            return false;
        QSet<QUuid> ids;
        for (const StoredUpload& upload : std::as_const(*here))
            ids.insert(upload.id);
        QList<StoredUpload> joined = *here;
        for (const StoredUpload& upload : *earlier)
            if (!ids.contains(upload.id))
                joined.append(upload);
        if (joined.size() == here->size())
            return false;
        std::stable_sort(joined.begin(), joined.end(), [](const StoredUpload& a, const StoredUpload& b) {
            return a.createdAt > b.createdAt;
        });
        UploadTaskStore(to, clockOf(wall)).save(joined);
        return true;
    }
    if (name == u"quota.json") {
        std::optional<QuotaLedger> here = readLedger(to);
        if (!here)
            return false;
        const std::optional<QuotaLedger> earlier = readLedger(from);
        if (!earlier || earlier->isEmpty())
            return false;
        here->join(*earlier);
        return !QuotaStore(to).save(*here);
    }
    return false;
}

void LegacyMigration::pointReportsHere(const QString& file) const
{
    UploadTaskStore tasks(file, clockOf(wall));
    QList<StoredUpload> uploads = tasks.read();
    if (uploads.isEmpty())
        return;
    const QString oldPrefix = QDir::cleanPath(QDir(oldFolder).filePath(u"Reports"_s)) + u'/';
    const QString newPrefix = QDir::cleanPath(QDir(newFolder).filePath(u"Reports"_s)) + u'/';
    bool changed = false;
    for (StoredUpload& upload : uploads) {
        if (!upload.reportPath || !upload.reportPath->startsWith(oldPrefix))
            continue;
        const QString candidate = newPrefix + upload.reportPath->mid(oldPrefix.size());
        // A path with ".." in it stays where it pointed rather than leave the Reports folder.
        if (!QDir::cleanPath(candidate).startsWith(newPrefix) || !QFileInfo(candidate).isFile())
            continue;
        upload.reportPath = candidate;
        changed = true;
    }
    if (changed)
        tasks.save(uploads);
}

std::optional<QVariantMap> LegacyMigration::readOldSettings(const QString& iniFile)
{
    if (!QFileInfo(iniFile).isFile())
        return std::nullopt;
    QSettings settings(iniFile, QSettings::IniFormat);
    QVariantMap out;
    for (const QString& key : settings.allKeys()) {
        const QVariant value = asStored(key, settings.value(key));
        if (value.isValid())
            out.insert(key, value);
    }
    return out;
}

bool LegacyMigration::programRunning(const QString& procRoot, const QString& name)
{
    const QString self = QString::number(::getpid());
    const uid_t me = ::getuid();
    const QDir proc(procRoot);
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == self || !std::all_of(pid.begin(), pid.end(), [](QChar c) { return c.isDigit(); }))
            continue;
        const QString folder = proc.filePath(pid);
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != me)
            continue;
        const QString exe = QFileInfo(folder + u"/exe"_s).symLinkTarget();
        if (!exe.isEmpty() && programName(exe).compare(name, Qt::CaseInsensitive) == 0)
            return true;
        // A process whose program cannot be read (another user's, or a zombie) still has its name,
        // cut to 15 bytes.
        if (exe.isEmpty())
            if (const std::optional<QString> comm = readWhole(folder + u"/comm"_s))
                if (comm->trimmed().compare(name.left(15), Qt::CaseInsensitive) == 0)
                    return true;
    }
    return false;
}

LegacyMigration LegacyMigration::live()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt's own format on Linux: an INI file named "brennic.conf" in the "halvane" folder of the
    // configuration folder.
    const QString oldIni = QSettings(u"halvane"_s, u"brennic"_s).fileName();
    const QString ownFile = QSettingsStore::standardPath();
    // Made only when something is written, so that a launch with nothing to import writes nothing.
    auto settings = std::make_shared<std::unique_ptr<QSettingsStore>>();

    LegacyMigration migration;
    migration.oldSettings = [oldIni] { return readOldSettings(oldIni); };
    migration.currentKeys = [ownFile] {
        if (!QFileInfo(ownFile).isFile())
            return QSet<QString>();
        const QStringList keys = QSettings(ownFile, QSettingsStore::jsonFormat()).allKeys();
        return QSet<QString>(keys.begin(), keys.end());
    };
    migration.store = [ownFile, settings](const QString& key, const QVariant& value) {
        if (!*settings)
            *settings = std::make_unique<QSettingsStore>(ownFile);
        if (value.typeId() == QMetaType::QString)
            (*settings)->set(StoredValue(value.toString()), key);
        else if (const std::optional<qint64> number = StoredValues::integerOf(value))
            (*settings)->set(StoredValue(*number), key);
        // The marker is the last write: once it is on disk, everything before it is too.
        if (key == marker)
            (*settings)->flush();
    };
    migration.oldFolder = QDir(data).filePath(u"Brennic"_s);
    migration.newFolder = StateFile::folder();
    migration.oldAppIsOpen = [] { return programRunning(u"/proc"_s, u"brennic"_s); };
    return migration;
}

void LegacyMigration::atLaunch()
{
    const Outcome outcome = live().run();
    Journal::log(outcome.kind == Outcome::Kind::failed ? JournalLevel::warning : JournalLevel::info,
                 JournalArea::app, u"legacy_import"_s, outcome.fields());
}

} // namespace Ferrow
