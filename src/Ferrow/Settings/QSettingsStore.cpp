#include "Ferrow/Settings/QSettingsStore.h"

#include "Ferrow/Settings/SettingsJournal.h"
#include "Ferrow/Settings/SettingsLock.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/JsonSalvage.h"
#include "RcloneKit/Util/StateFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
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

// QSettings saves on its own at the next turn of the event loop, where neither a failure nor a wait on
// another writer's lock can be seen; every save goes through the store instead.
class OwnSavesOnly final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::UpdateRequest; }
};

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
      m_ownSaves(std::make_unique<OwnSavesOnly>())
{
    if (const std::optional<Mended> mended = mendDamaged(filePath))
        mendedInThisProcess().insert(filePath, *mended);
    const auto found = mendedInThisProcess().find(filePath);
    const bool refusedInPlace = found != mendedInThisProcess().end() && found->refused && !found->aside;
    if (!refusedInPlace)
        preparePrivateFile(filePath);
    // What could not be moved aside is never opened: the settings then live for this run only, every
    // save failing at once on a path below it that cannot be.
    m_settings = std::make_unique<QSettings>(
        opensSafely(filePath) && !refusedInPlace ? filePath : filePath + u"/unused"_s, jsonFormat());
    m_settings->installEventFilter(m_ownSaves.get());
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
    // A file that is there but cannot be opened (a folder in its place, no access) leaves QSettings
    // with nothing read and no word said.
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    if (info.isDir() || (info.exists() && fd < 0)) {
        m_problem = SettingsProblem::unreadable;
        SettingsJournal::unreadable(filePath);
    } else if (m_settings->status() != QSettings::NoError) {
        // The file read, but QSettings shares what an earlier store of this process could not save
        // and tried again to write it: a full or closed folder, not a file that cannot be read.
        m_problem = SettingsProblem::saveFailed;
        m_saveFailureTold = true;
        SettingsJournal::saveFailed(filePath);
    }
}

QSettingsStore::~QSettingsStore()
{
    if (m_settings)
        save();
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

void QSettingsStore::save()
{
    m_savePending = false;
    const std::chrono::milliseconds waited =
        SettingsLock::waitForWriter(m_filePath, m_waits, [this] { SettingsJournal::lockHeld(m_filePath); });
    if (waited.count() > 0)
        SettingsJournal::lockWaited(m_filePath, waited);
    SettingsLock::clearLeftLock(m_filePath, m_waits);
    m_settings->sync();
    const QList<SettingsJournal::Change> changes = std::exchange(m_unsaved, {});
    if (m_settings->status() == QSettings::AccessError) {
        for (const SettingsJournal::Change& change : changes)
            SettingsJournal::notKept(change);
        meet(SettingsProblem::saveFailed);
        return;
    }
    for (const SettingsJournal::Change& change : changes)
        SettingsJournal::record(change);
}

std::optional<QString> QSettingsStore::string(const QString& key) const
{
    const QVariant value = m_settings->value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> QSettingsStore::integer(const QString& key) const
{
    return StoredValues::integerOf(m_settings->value(key));
}

void QSettingsStore::set(const StoredValue& value, const QString& key)
{
    const QVariant old = m_settings->value(key);
    const QVariant now = StoredValues::toVariant(value);
    if (std::holds_alternative<std::monostate>(value))
        m_settings->remove(key);
    else
        m_settings->setValue(key, now);
    // Told once it is on disk, or told as not kept.
    if (std::optional<SettingsJournal::Change> change = SettingsJournal::change(key, old, now))
        m_unsaved.append(std::move(*change));
    // Saved once the current turn of the event loop is over, as QSettings would, but here, where a
    // failure can be seen.
    if (!m_savePending && QCoreApplication::instance()) {
        m_savePending = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [this, alive = std::weak_ptr<bool>(m_alive)] {
            if (alive.lock())
                save();
        });
    }
}

void QSettingsStore::flush()
{
    save();
}

QString QSettingsStore::filePath() const
{
    return m_filePath;
}

QSettings::Status QSettingsStore::status() const
{
    return m_settings->status();
}

} // namespace Ferrow
