#include "Ferrow/Uploads/UploadTaskStore.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Transfer/UploadJson.h"
#include "RcloneKit/Util/JsonSalvage.h"
#include "RcloneKit/Util/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <mutex>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace RcloneKit;

namespace Ferrow {

namespace {

// A launch may read the file twice (the import of a former edition's tasks first): the store that
// reads it for the window still tells what the first one left out.
QHash<QString, UploadTaskStore::Unread>& metInThisProcess()
{
    static QHash<QString, UploadTaskStore::Unread> met;
    return met;
}

QString dateText(const QDateTime& date)
{
    // ISODate leaves the milliseconds out and writes UTC with "Z".
    return date.toUTC().toString(Qt::ISODate);
}

// A date with its zone, as the file writes it; a date without one would read as local time.
bool readDate(const QJsonValue& value, QDateTime& out)
{
    if (!value.isString())
        return false;
    const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODate);
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return false;
    out = date.toUTC();
    return true;
}

bool readOptionalDate(const QJsonObject& object, QLatin1StringView key, std::optional<QDateTime>& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    QDateTime date;
    if (!readDate(value, date))
        return false;
    out = date;
    return true;
}

bool readOptionalInt(const QJsonObject& object, QLatin1StringView key, std::optional<int>& out)
{
    std::optional<qint64> wide;
    if (!UploadJson::optional(object, key, wide))
        return false;
    if (wide) {
        if (*wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
            return false;
        out = static_cast<int>(*wide);
    }
    return true;
}

bool readObject(const QJsonObject& object, QLatin1StringView key, QJsonObject& out, bool required)
{
    const QJsonValue value = object.value(key);
    if (!required && (value.isUndefined() || value.isNull()))
        return true;
    if (!value.isObject())
        return false;
    out = value.toObject();
    return true;
}

// A list of lists of ids; a missing key reads as none.
bool readPassPlans(const QJsonObject& object, QList<QList<QUuid>>& out)
{
    const QJsonValue value = object.value(u"passPlans"_s);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isArray())
        return false;
    for (const QJsonValue& pass : value.toArray()) {
        if (!pass.isArray())
            return false;
        QList<QUuid> ids;
        for (const QJsonValue& id : pass.toArray()) {
            const QUuid uuid = id.isString() ? QUuid::fromString(id.toString()) : QUuid();
            if (uuid.isNull())
                return false;
            ids.append(uuid);
        }
        out.append(ids);
    }
    return true;
}

} // namespace

StoredUpload StoredUpload::of(const UploadTask& task)
{
    StoredUpload stored;
    stored.id = task.id();
    stored.spec = task.spec();
    stored.createdAt = task.createdAt();
    stored.scheduledFor = task.scheduledFor();
    stored.fireDate = task.fireDate();
    stored.startedAt = task.startedAt();
    stored.finishedAt = task.finishedAt();
    stored.state = task.state().name();
    if (task.state().is == UploadTask::State::Case::failed)
        stored.message = task.state().text;
    stored.summary = task.summary();
    for (PassResult& pass : stored.summary.passes)
        pass.copied.clear();
    stored.quiet = task.quiet();
    stored.reportPath = task.reportPath();
    stored.reportNote = task.reportNote();
    stored.checksum = task.checksum();
    stored.crashResumes = task.crashResumes();
    stored.againPass = task.againPass();
    stored.nameKept = task.nameKept();
    stored.landings = task.landings().value_or(QList<Landing>{});
    stored.passSoFar = task.passSoFar;
    if (stored.passSoFar)
        stored.passSoFar->copied.clear();
    stored.passPlans = task.passPlans;
    stored.stoppedByQuit = task.stoppedByQuit;
    stored.answeredBy = task.answeredBy();
    stored.notesLeft = task.notesLeft;
    return stored;
}

QJsonObject StoredUpload::toJson() const
{
    QJsonObject object;
    object.insert(u"id"_s, id.toString(QUuid::WithoutBraces).toUpper());
    object.insert(u"spec"_s, spec.toJson());
    object.insert(u"createdAt"_s, dateText(createdAt));
    if (scheduledFor)
        object.insert(u"scheduledFor"_s, dateText(*scheduledFor));
    if (fireDate)
        object.insert(u"fireDate"_s, dateText(*fireDate));
    if (startedAt)
        object.insert(u"startedAt"_s, dateText(*startedAt));
    if (finishedAt)
        object.insert(u"finishedAt"_s, dateText(*finishedAt));
    object.insert(u"state"_s, state);
    if (message)
        object.insert(u"message"_s, *message);
    object.insert(u"summary"_s, summary.toJson());
    object.insert(u"quiet"_s, quiet.toJson());
    if (reportPath)
        object.insert(u"reportPath"_s, *reportPath);
    if (reportNote)
        object.insert(u"reportNote"_s, *reportNote);
    if (checksum)
        object.insert(u"checksum"_s, checksum->toJson());
    object.insert(u"crashResumes"_s, crashResumes);
    if (againPass)
        object.insert(u"againPass"_s, *againPass);
    if (nameKept)
        object.insert(u"nameKept"_s, nameKept->toJson());
    if (landings) {
        QJsonArray list;
        for (const Landing& landing : *landings)
            list.append(landing.toJson());
        object.insert(u"landings"_s, list);
    }
    if (passSoFar)
        object.insert(u"passSoFar"_s, passSoFar->toJson());
    if (!passPlans.isEmpty()) {
        QJsonArray passes;
        for (const QList<QUuid>& ids : passPlans) {
            QJsonArray pass;
            for (const QUuid& plan : ids)
                pass.append(plan.toString(QUuid::WithoutBraces).toUpper());
            passes.append(pass);
        }
        object.insert(u"passPlans"_s, passes);
    }
    if (stoppedByQuit)
        object.insert(u"stoppedByQuit"_s, true);
    if (answeredBy)
        object.insert(u"answeredBy"_s, answeredBy->toString(QUuid::WithoutBraces).toUpper());
    if (!notesLeft.isEmpty()) {
        QJsonArray places;
        for (const RemoteLocation& place : notesLeft)
            places.append(place.toJson());
        object.insert(u"notesLeft"_s, places);
    }
    return object;
}

std::optional<StoredUpload> StoredUpload::fromJson(const QJsonObject& object)
{
    StoredUpload stored;
    QString idText;
    if (!UploadJson::required(object, "id"_L1, idText))
        return std::nullopt;
    stored.id = QUuid::fromString(idText);
    if (stored.id.isNull())
        return std::nullopt;

    QJsonObject specObject, summaryObject, quietObject, checksumObject, keptObject;
    if (!readObject(object, "spec"_L1, specObject, true) ||
        !readObject(object, "summary"_L1, summaryObject, true) ||
        !readObject(object, "quiet"_L1, quietObject, true))
        return std::nullopt;
    std::optional<UploadSpec> spec = UploadSpec::fromJson(specObject);
    std::optional<UploadSummary> summary = UploadSummary::fromJson(summaryObject);
    std::optional<QuietOutcome> quiet = QuietOutcome::fromJson(quietObject);
    if (!spec || !summary || !quiet)
        return std::nullopt;
    stored.spec = std::move(*spec);
    stored.summary = std::move(*summary);
    stored.quiet = *quiet;

    if (!readDate(object.value(u"createdAt"_s), stored.createdAt) ||
        !readOptionalDate(object, "scheduledFor"_L1, stored.scheduledFor) ||
        !readOptionalDate(object, "fireDate"_L1, stored.fireDate) ||
        !readOptionalDate(object, "startedAt"_L1, stored.startedAt) ||
        !readOptionalDate(object, "finishedAt"_L1, stored.finishedAt))
        return std::nullopt;
    if (!UploadJson::required(object, "state"_L1, stored.state) ||
        !UploadJson::optional(object, "message"_L1, stored.message) ||
        !UploadJson::optional(object, "reportPath"_L1, stored.reportPath) ||
        !UploadJson::optional(object, "reportNote"_L1, stored.reportNote))
        return std::nullopt;

    std::optional<int> resumes;
    if (!readOptionalInt(object, "crashResumes"_L1, resumes) ||
        !readOptionalInt(object, "againPass"_L1, stored.againPass))
        return std::nullopt;
    stored.crashResumes = resumes.value_or(0);

    if (!readObject(object, "checksum"_L1, checksumObject, false))
        return std::nullopt;
    if (object.contains(u"checksum"_s) && !object.value(u"checksum"_s).isNull())
        stored.checksum = ChecksumTally::fromJson(checksumObject);
    if (!readObject(object, "nameKept"_L1, keptObject, false))
        return std::nullopt;
    if (object.contains(u"nameKept"_s) && !object.value(u"nameKept"_s).isNull()) {
        stored.nameKept = NameKept::fromJson(keptObject);
        if (!stored.nameKept)
            return std::nullopt;
    }
    const QJsonValue landingsValue = object.value(u"landings"_s);
    if (!landingsValue.isUndefined() && !landingsValue.isNull()) {
        if (!landingsValue.isArray())
            return std::nullopt;
        QList<Landing> list;
        for (const QJsonValue& value : landingsValue.toArray()) {
            std::optional<Landing> landing =
                value.isObject() ? Landing::fromJson(value.toObject()) : std::nullopt;
            if (!landing)
                return std::nullopt;
            list.append(std::move(*landing));
        }
        stored.landings = std::move(list);
    }
    QJsonObject soFarObject;
    if (!readObject(object, "passSoFar"_L1, soFarObject, false))
        return std::nullopt;
    if (object.contains(u"passSoFar"_s) && !object.value(u"passSoFar"_s).isNull()) {
        stored.passSoFar = PassResult::fromJson(soFarObject);
        if (!stored.passSoFar)
            return std::nullopt;
    }
    if (!readPassPlans(object, stored.passPlans))
        return std::nullopt;
    const QJsonValue quit = object.value(u"stoppedByQuit"_s);
    if (!quit.isUndefined() && !quit.isNull() && !quit.isBool())
        return std::nullopt;
    stored.stoppedByQuit = quit.toBool(false);
    std::optional<QString> answered;
    if (!UploadJson::optional(object, "answeredBy"_L1, answered))
        return std::nullopt;
    if (answered) {
        stored.answeredBy = QUuid::fromString(*answered);
        if (stored.answeredBy->isNull())
            return std::nullopt;
    }
    const QJsonValue notesLeft = object.value(u"notesLeft"_s);
    if (!notesLeft.isUndefined() && !notesLeft.isNull()) {
        if (!notesLeft.isArray())
            return std::nullopt;
        for (const QJsonValue& value : notesLeft.toArray()) {
            const std::optional<RemoteLocation> place =
                value.isObject() ? RemoteLocation::fromJson(value.toObject()) : std::nullopt;
            if (!place)
                return std::nullopt;
            stored.notesLeft.append(*place);
        }
    }
    return stored;
}

UploadTaskStore::UploadTaskStore(QString file, const WallClock& wall)
    : m_file(std::move(file)), m_wall(&wall), m_writer(SerialWriter::of(*m_file))
{}

UploadTaskStore UploadTaskStore::standard(const WallClock& wall)
{
    return UploadTaskStore(StateFile::path(QString::fromLatin1(fileName)), wall);
}

QByteArray UploadTaskStore::encode(const QList<StoredUpload>& uploads)
{
    QJsonArray array;
    for (const StoredUpload& upload : uploads)
        array.append(upload.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::variant<QList<StoredUpload>, QString> UploadTaskStore::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return u"Not JSON at byte %1: %2."_s.arg(error.offset).arg(error.errorString());
    if (!document.isArray())
        return u"Not a list of uploads."_s;
    QList<StoredUpload> uploads;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        std::optional<StoredUpload> upload =
            array.at(i).isObject() ? StoredUpload::fromJson(array.at(i).toObject()) : std::nullopt;
        // One bad entry spoils the whole file: a partial list would be saved over the rest.
        if (!upload)
            return u"Entry %1 is no stored upload."_s.arg(i + 1);
        uploads.append(std::move(*upload));
    }
    return uploads;
}

bool UploadTaskStore::wanted(const QList<StoredUpload>& uploads) const
{
    if (const std::optional<Unread> met = unread(); met && met->closed && !met->aside) {
        Journal::warning(
            JournalArea::upload, u"store_save_failed"_s,
            {{u"uploads"_s, JournalValue::integer(uploads.size())},
             {u"err"_s, JournalValue::message(u"%1 could not be read, so it is not written over."_s.arg(
                            QDir::toNativeSeparators(*m_file)))}});
        return false;
    }
    return !uploads.isEmpty() || QFileInfo::exists(*m_file) || QFileInfo(*m_file).isSymLink();
}

namespace {

void writeList(const QString& file, const QByteArray& bytes, qsizetype uploads)
{
    const std::optional<QString> failure = StateFile::write(file, bytes);
    if (failure)
        Journal::warning(
            JournalArea::upload, u"store_save_failed"_s,
            {{u"uploads"_s, JournalValue::integer(uploads)}, {u"err"_s, JournalValue::message(*failure)}});
}

} // namespace

QList<StoredUpload> UploadTaskStore::closedRead(const QString& place, const QString& why)
{
    Unread unread;
    unread.closed = place;
    JournalFields fields{{u"tasks"_s, JournalValue::integer(0)}, {u"err"_s, JournalValue::message(why)}};
    // What is there but cannot be opened is still set aside, where it stays whole, so that the next
    // save makes a file this user can read.
    if (place == *m_file && (unread.aside = StateFile::setAside(
                                 *m_file, m_wall ? m_wall->now() : QDateTime::currentDateTimeUtc())))
        fields.append({u"kept_as"_s, JournalValue::location(*unread.aside)});
    else
        fields.append({u"kept"_s, JournalValue::boolean(false)});
    Journal::error(JournalArea::upload, u"store_unreadable"_s, fields);
    metInThisProcess().insert(*m_file, unread);
    return {};
}

void UploadTaskStore::save(const QList<StoredUpload>& uploads)
{
    if (!m_file) {
        m_memory = uploads;
        return;
    }
    if (wanted(uploads))
        m_writer->now([file = *m_file, bytes = encode(uploads), count = uploads.size()] {
            writeList(file, bytes, count);
        });
}

void UploadTaskStore::saveSoon(const QList<StoredUpload>& uploads)
{
    if (!m_file) {
        m_memory = uploads;
        return;
    }
    if (wanted(uploads))
        m_writer->soon([file = *m_file, bytes = encode(uploads), count = uploads.size()] {
            writeList(file, bytes, count);
        });
}

void UploadTaskStore::flush()
{
    if (m_writer)
        m_writer->flush();
}

QList<StoredUpload> UploadTaskStore::read()
{
    if (!m_file)
        return m_memory;
    // What this process asked to keep is read back as it will stand.
    flush();
    struct stat status {};
    if (::lstat(QFile::encodeName(*m_file).constData(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        // A folder this user may not enter (its mode changed by hand, a mount of another's): the
        // tasks may all be there, and none is read.
        const int error = errno;
        return closedRead(QFileInfo(*m_file).absolutePath(),
                          u"%1 could not be looked at: %2."_s.arg(QDir::toNativeSeparators(*m_file),
                                                                  QString::fromLocal8Bit(::strerror(error))));
    }
    const StateFile::Contents contents = StateFile::read(*m_file);
    // What was no file at all the read itself has moved aside and told the journal of; the window
    // still tells that the tasks could not be read.
    if (contents.kind == StateFile::Contents::Kind::missing) {
        if (contents.aside)
            metInThisProcess().insert(*m_file, Unread{1, 0, contents.aside});
        return {};
    }
    // A key written twice is damage, though the parser would take one of the two silently.
    const bool keysOnce = JsonSalvage::readsWhole(contents.bytes);
    if (contents.kind == StateFile::Contents::Kind::read && keysOnce) {
        auto decoded = decode(contents.bytes);
        if (auto* uploads = std::get_if<QList<StoredUpload>>(&decoded))
            return std::move(*uploads);
    }
    if (contents.kind == StateFile::Contents::Kind::unreadable)
        return closedRead(*m_file, u"%1 could not be opened."_s.arg(QDir::toNativeSeparators(*m_file)));
    // One mistyped entry, a cut-off end or a torn byte costs what it spoils, not every task.
    QJsonArray entries;
    Unread unread;
    {
        QJsonParseError error{};
        const QJsonDocument whole = contents.kind == StateFile::Contents::Kind::read
                                        ? QJsonDocument::fromJson(contents.bytes, &error)
                                        : QJsonDocument();
        if (error.error == QJsonParseError::NoError && whole.isArray() && keysOnce) {
            entries = whole.array();
        } else {
            const JsonSalvage::Elements found = JsonSalvage::elements(contents.bytes);
            entries = found.array;
            unread.entries = found.lost;
        }
    }
    QList<StoredUpload> kept;
    for (const QJsonValue& entry : std::as_const(entries)) {
        std::optional<StoredUpload> upload =
            entry.isObject() ? StoredUpload::fromJson(entry.toObject()) : std::nullopt;
        if (upload)
            kept.append(std::move(*upload));
        else
            ++unread.entries;
    }
    unread.kept = int(kept.size());
    unread.aside = setAside(*m_file, unread);
    // Written back at once: left to the next change, the tasks kept would be gone at the next launch.
    if (unread.aside && !kept.isEmpty())
        save(kept);
    metInThisProcess().insert(*m_file, unread);
    return kept;
}

std::optional<UploadTaskStore::Unread> UploadTaskStore::unread() const
{
    if (!m_file)
        return std::nullopt;
    const auto found = metInThisProcess().constFind(*m_file);
    if (found == metInThisProcess().constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> UploadTaskStore::setAside(const QString& file, const std::optional<Unread>& counts)
{
    const QDateTime now = m_wall ? m_wall->now() : QDateTime::currentDateTimeUtc();
    JournalFields fields;
    if (counts)
        fields = {{u"unread"_s, JournalValue::integer(counts->entries)},
                  {u"tasks"_s, JournalValue::integer(counts->kept)}};
    const std::optional<QString> kept = StateFile::setAside(file, now);
    if (kept) {
        fields.append({u"kept_as"_s, JournalValue::location(*kept)});
    } else {
        fields.append({u"kept"_s, JournalValue::boolean(false)});
        fields.append({u"err"_s, JournalValue::message(
                                     u"%1 could not be moved aside."_s.arg(QDir::toNativeSeparators(file)))});
    }
    Journal::error(JournalArea::upload, u"store_unreadable"_s, fields);
    return kept;
}

} // namespace Ferrow
