#include "Ferrow/Settings/QSettingsStore.h"

#include "Ferrow/Settings/SettingsJournal.h"
#include "Ferrow/Settings/SettingsLock.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/JsonSalvage.h"
#include "RcloneKit/Util/StateFile.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

// Far past what the settings ever hold; a file grown past it (an unknown key kept and written back
// on every save) is not read whole into memory, then into a tree, on every launch.
constexpr qint64 kMostSettingsBytes = 4 * 1024 * 1024;

bool readJson(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray bytes = device.read(kMostSettingsBytes + 1);
    if (bytes.size() > kMostSettingsBytes)
        return false;
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isNull() || value.isUndefined())
            continue;
        // Objects and arrays are no form a setting writes, but they are kept as they were so that a
        // file edited by hand loses nothing when it is written again.
        if (value.isObject() || value.isArray())
            map.insert(it.key(), QVariant::fromValue(value));
        else
            map.insert(it.key(), value.toVariant());
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

// The folder and the file are made private before QSettings first writes: it keeps the permissions
// of a file that exists, and a new one would follow the umask.
void preparePrivateFile(const QString& filePath)
{
    const QFileInfo info(filePath);
    QDir folder = info.absoluteDir();
    if (!folder.exists()) {
        QDir().mkpath(folder.absolutePath());
        QFile::setPermissions(folder.absolutePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!info.exists()) {
        QFile file(filePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// Something other than a plain file or a folder stands there (a FIFO, a device, a socket), which
// QSettings would open and wait on for good.
bool standsUnreadable(const QString& filePath)
{
    const QFileInfo info(filePath);
    return info.exists() && !info.isFile() && !info.isDir();
}

// The file as QSettings would read it, read here so that no QSettings of this thread shares, and
// waits on, the saving thread's.
QSettings::SettingsMap readFile(const QString& filePath)
{
    QSettings::SettingsMap map;
    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly) && !readJson(file, map))
        map.clear();
    return map;
}

struct Mended {
    // Where the damaged file now lies; none when it could not be moved.
    std::optional<QString> aside;
    int kept = 0;
    // The values the file held that could not be read.
    int unread = 0;
    bool told = false;
    // What stood there when it was no file of this user's, which the read refused.
    std::optional<QString> refused;
};

// Several stores read the file during a launch (the journal's start and the launch's update check
// before the root model's), and the first one mends it: the later ones still tell of it, and the
// journal hears of it once it is on.
QHash<QString, Mended>& mendedInThisProcess()
{
    static QHash<QString, Mended> mended;
    return mended;
}

// A settings file that is not a whole JSON object (cut short, a flipped byte, grown past the cap)
// would be overwritten by the next write and its contents lost. It is read first: every setting that
// still reads whole is kept, the file itself is moved aside under a dated name, never over an earlier
// one, as every state file of Ferrow is, and what was kept becomes the new file. A file that cannot
// be moved aside stays as it is, unreplaced. None for a whole file, a missing one, or one that cannot
// be opened (a folder in its place, no access).
std::optional<Mended> mendDamaged(const QString& filePath)
{
    // A file of the state files' table is judged by their routine, which tells the journal.
    const bool guarded = RcloneKit::StateFile::entryOf(filePath) != nullptr;
    if (!guarded && standsUnreadable(filePath))
        return Mended{RcloneKit::StateFile::setAside(filePath), 0, 0, false, std::nullopt};
    const RcloneKit::StateFile::Contents read = RcloneKit::StateFile::read(filePath, kMostSettingsBytes);
    using Kind = RcloneKit::StateFile::Contents::Kind;
    if (read.kind == Kind::missing || read.kind == Kind::unreadable) {
        const std::optional<QString> refused = RcloneKit::StateFile::foundAt(filePath);
        if (!refused)
            return std::nullopt;
        return Mended{read.aside, 0, 0, false, refused};
    }
    if (read.kind == Kind::read) {
        if (read.bytes.trimmed().isEmpty())
            return std::nullopt;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &error);
        // A key written twice is damage, though the parser would take one of the two silently.
        if (error.error == QJsonParseError::NoError && document.isObject() &&
            RcloneKit::JsonSalvage::readsWhole(read.bytes))
            return std::nullopt;
    }
    const RcloneKit::JsonSalvage::Members readable = RcloneKit::JsonSalvage::members(read.bytes);
    Mended mended;
    mended.aside = RcloneKit::StateFile::setAside(filePath);
    if (!mended.aside)
        return mended;
    mended.kept = int(readable.object.size());
    mended.unread = readable.lost;
    if (!readable.object.isEmpty())
        RcloneKit::StateFile::write(filePath, QJsonDocument(readable.object).toJson(QJsonDocument::Indented));
    return mended;
}

} // namespace

QSettings::Format QSettingsStore::jsonFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

QString QSettingsStore::standardPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Ferrow/ferrow.json"));
}

bool QSettingsStore::opensSafely(const QString& filePath)
{
    return !standsUnreadable(filePath);
}

void QSettingsStore::clearLeftLock(const QString& filePath, const SettingsLock::Waits& waits)
{
    SettingsLock::clearLeftLock(filePath, waits);
}

QSettingsStore::QSettingsStore(const QString& filePath, SettingsLock::Waits waits)
    : m_filePath(QFileInfo(filePath).absoluteFilePath()), m_waits(std::move(waits)),
      m_inbox(std::make_unique<QObject>()),
      m_mailbox(std::make_shared<SettingsSaver::Mailbox>(m_inbox.get(), [this] { hear(); }))
{
    if (const std::optional<Mended> mended = mendDamaged(filePath))
        mendedInThisProcess().insert(filePath, *mended);
    const auto found = mendedInThisProcess().find(filePath);
    const bool refusedInPlace = found != mendedInThisProcess().end() && found->refused && !found->aside;
    if (!refusedInPlace)
        preparePrivateFile(filePath);
    // What could not be moved aside is never opened: the settings then live for this run only, every
    // save failing at once on a path below it that cannot be.
    const QString opened = opensSafely(filePath) && !refusedInPlace ? m_filePath : m_filePath + u"/unused"_s;
    m_saver = SettingsSaver::of(opened);
    m_saver->take(readFile(opened));
    if (found != mendedInThisProcess().end()) {
        // What was refused is set aside as a damaged file is; the state files' routine tells what it
        // was, and has told the journal of it.
        m_problem = refusedInPlace ? SettingsProblem::unreadable : SettingsProblem::damaged;
        m_aside = found->aside;
        if (!found->told && !found->refused && RcloneKit::Journal::isOn()) {
            found->told = true;
            SettingsJournal::damaged(filePath, found->aside, found->kept, found->unread);
        }
        return;
    }
    const QFileInfo info(filePath);
    // A file that is there but cannot be opened (a folder in its place, no access) leaves nothing
    // read and no word said.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    if (info.isDir() || (info.exists() && fd < 0)) {
        m_problem = SettingsProblem::unreadable;
        SettingsJournal::unreadable(filePath);
    } else if (SettingsSaver::failing(opened)) {
        // The file read, but the last save of this process could not write it, and the next tries
        // again what it could not: a full or closed folder, not a file that cannot be read.
        m_status = QSettings::AccessError;
        m_problem = SettingsProblem::saveFailed;
        m_saveFailureTold = true;
        SettingsJournal::saveFailed(filePath);
    }
}

QSettingsStore::~QSettingsStore()
{
    flush();
    m_mailbox->close();
}

void QSettingsStore::meet(SettingsProblem problem)
{
    const bool first = !m_problem;
    if (first)
        m_problem = problem;
    if (problem == SettingsProblem::saveFailed && !m_saveFailureTold) {
        m_saveFailureTold = true;
        SettingsJournal::saveFailed(filePath());
    }
    if (first)
        problemMet();
}

void QSettingsStore::handOver()
{
    m_handOverPending = false;
    // Another store of the file may have handed this one's changes over with its own; they are told
    // once this handover, which comes no earlier, is written.
    if (!std::exchange(m_setSinceHandOver, false))
        return;
    m_lastHandOver = m_saver->hand(m_mailbox, m_waits);
    m_unwritten.insert(m_lastHandOver, std::exchange(m_unsaved, {}));
}

void QSettingsStore::hear()
{
    for (const SettingsSaver::Heard& heard : m_mailbox->take()) {
        switch (heard.kind) {
        case SettingsSaver::Heard::Kind::lockHeld:
            SettingsJournal::lockHeld(m_filePath);
            break;
        case SettingsSaver::Heard::Kind::lockWaited:
            SettingsJournal::lockWaited(m_filePath, heard.waited);
            break;
        case SettingsSaver::Heard::Kind::written: {
            m_status = heard.status;
            const QList<SettingsJournal::Change> changes = m_unwritten.take(heard.serial);
            if (heard.status == QSettings::AccessError) {
                for (const SettingsJournal::Change& change : changes)
                    SettingsJournal::notKept(change);
                meet(SettingsProblem::saveFailed);
            } else {
                for (const SettingsJournal::Change& change : changes)
                    SettingsJournal::record(change);
            }
            break;
        }
        }
    }
}

std::optional<QString> QSettingsStore::string(const QString& key) const
{
    const QVariant value = m_saver->value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> QSettingsStore::integer(const QString& key) const
{
    return StoredValues::integerOf(m_saver->value(key));
}

void QSettingsStore::set(const StoredValue& value, const QString& key)
{
    const QVariant now = StoredValues::toVariant(value);
    SettingsSaver::Change change{key, std::nullopt};
    if (!std::holds_alternative<std::monostate>(value))
        change.value = now;
    const QVariant old = m_saver->exchange(std::move(change));
    m_setSinceHandOver = true;
    // Told once it is on disk, or told as not kept.
    if (std::optional<SettingsJournal::Change> journalled = SettingsJournal::change(key, old, now))
        m_unsaved.append(std::move(*journalled));
    if (m_handOverPending)
        return;
    // Gathered until the current turn of the event loop is over, as QSettings would; a thread that
    // runs no event loop hands each change over at once.
    if (QCoreApplication::instance() && QAbstractEventDispatcher::instance(QThread::currentThread())) {
        m_handOverPending = true;
        QTimer::singleShot(0, m_inbox.get(), [this] { handOver(); });
    } else {
        handOver();
    }
}

void QSettingsStore::flush()
{
    handOver();
    m_saver->settle(m_lastHandOver);
    hear();
}

QString QSettingsStore::filePath() const
{
    return m_filePath;
}

QSettings::Status QSettingsStore::status() const
{
    return m_status;
}

} // namespace Ferrow
