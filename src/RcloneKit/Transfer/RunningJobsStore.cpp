/*
 * Converts the list of queued and running jobs to a JSON array and back, and keeps it in a file or
 * in memory. save encodes on the calling thread and hands the disk work to a serial writer; read
 * drains that writer first, so it sees the latest save. Decoding is all or nothing: one bad entry
 * fails the whole file, which read then journals and sets aside before it returns an empty list.
 */
#include "RcloneKit/Transfer/RunningJobsStore.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/StateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <variant>

namespace RcloneKit {

using namespace Qt::StringLiterals;

QJsonObject SavedJob::toJson() const
{
    QJsonObject object{{u"plan"_s, plan.toJson()}, {u"crashResumes"_s, crashResumes}};
    // Stored in UTC with milliseconds: a start at 14:00:00.250 in a zone two hours ahead is
    // written as 12:00:00.250Z.
    if (startedAt)
        object.insert(u"startedAt"_s, startedAt->toUTC().toString(Qt::ISODateWithMs));
    // The time only has meaning together with the names, so it is left out when no file was on its
    // way; fromJson keeps the same rule.
    if (!inFlight.isEmpty()) {
        object.insert(u"inFlight"_s, QJsonArray::fromStringList(inFlight));
        if (inFlightSince)
            object.insert(u"inFlightSince"_s, inFlightSince->toUTC().toString(Qt::ISODateWithMs));
    }
    return object;
}

std::optional<SavedJob> SavedJob::fromJson(const QJsonObject& object)
{
    const QJsonValue planValue = object.value(u"plan"_s);
    const QJsonValue resumes = object.value(u"crashResumes"_s);
    if (!planValue.isObject() || !resumes.isDouble())
        return std::nullopt;
    const double count = resumes.toDouble();
    // JSON numbers arrive as doubles. 2.0 survives the round trip through int and is taken; 1.5
    // becomes 1, differs, and the whole entry is refused rather than rounded.
    if (count != static_cast<double>(static_cast<int>(count)))
        return std::nullopt;
    std::optional<JobPlan> plan = JobPlan::fromJson(planValue.toObject());
    if (!plan)
        return std::nullopt;
    SavedJob job{std::move(*plan), static_cast<int>(count), std::nullopt, {}, std::nullopt};
    // A missing key or a value that is not a string reads as empty text, which parses to an
    // invalid date and so to none. Damage to an optional time therefore never costs the job
    // itself.
    const auto moment = [&object](const QString& key) -> std::optional<QDateTime> {
        const QDateTime at = QDateTime::fromString(object.value(key).toString(), Qt::ISODateWithMs);
        return at.isValid() ? std::optional<QDateTime>(at.toUTC()) : std::nullopt;
    };
    job.startedAt = moment(u"startedAt"_s);
    for (const QJsonValue& name : object.value(u"inFlight"_s).toArray())
        if (name.isString())
            job.inFlight.append(name.toString());
    // Checked after the loop has dropped entries that are not strings, so a list left with no
    // names gets no time either.
    if (!job.inFlight.isEmpty())
        job.inFlightSince = moment(u"inFlightSince"_s);
    return job;
}

// The writer is looked up by the member, since the parameter has been moved from; this needs
// m_file to stay declared before m_writer.
RunningJobsStore::RunningJobsStore(QString file)
    : m_file(std::move(file)), m_writer(SerialWriter::of(*m_file))
{}

RunningJobsStore RunningJobsStore::standard()
{
    return RunningJobsStore(StateFile::path(QString::fromLatin1(fileName)));
}

QByteArray RunningJobsStore::encode(const QList<SavedJob>& jobs)
{
    QJsonArray array;
    for (const SavedJob& job : jobs)
        array.append(job.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::variant<QList<SavedJob>, QString> RunningJobsStore::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return u"Not JSON at byte %1: %2."_s.arg(error.offset).arg(error.errorString());
    if (!document.isArray())
        return u"Not a list of jobs."_s;
    QList<SavedJob> jobs;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        std::optional<SavedJob> job =
            array.at(i).isObject() ? SavedJob::fromJson(array.at(i).toObject()) : std::nullopt;
        // Rejects the whole list instead of skipping the entry, so that read keeps the file aside
        // and no job vanishes unnoticed. The number counts from one: a bad first element (i = 0)
        // is reported as entry 1.
        if (!job)
            return u"Entry %1 is no saved job."_s.arg(i + 1);
        jobs.append(std::move(*job));
    }
    return jobs;
}

void RunningJobsStore::save(const QList<SavedJob>& jobs)
{
    ++m_saves;
    if (!m_file) {
        m_memory = jobs;
        return;
    }
    // The task owns its path and bytes and holds no pointer to the store, so the list may change
    // or the store go away before it runs. Empty bytes stand for "delete the file"; encode cannot
    // produce them by itself, as even an empty array becomes "[]".
    m_writer->soon([file = *m_file, bytes = jobs.isEmpty() ? QByteArray() : encode(jobs)] {
        std::optional<QString> failure;
        if (!bytes.isEmpty()) {
            failure = StateFile::write(file, bytes);
        } else if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
            if (!StateFile::remove(file))
                failure = u"%1 could not be deleted."_s.arg(QFileInfo(file).fileName());
        }
        if (failure)
            Journal::warning(
                JournalArea::transfer, u"running_save"_s,
                {{u"ok"_s, JournalValue::boolean(false)}, {u"err"_s, JournalValue::message(*failure)}});
    });
}

void RunningJobsStore::flush()
{
    // A store kept in memory has no writer and nothing to wait for.
    if (m_writer)
        m_writer->flush();
}

QList<SavedJob> RunningJobsStore::read()
{
    if (!m_file)
        return m_memory;
    // Without this wait, a save still queued would be missed and the older list returned.
    flush();
    const StateFile::Contents read = StateFile::read(*m_file);
    if (read.kind == StateFile::Contents::Kind::missing || read.kind == StateFile::Contents::Kind::unreadable)
        return {};
    // A file too big to load has no bytes to decode, so it gets a reason of its own and then
    // shares the path of undecodable content: journaled and set aside.
    auto decoded =
        read.kind == StateFile::Contents::Kind::tooBig
            ? std::variant<QList<SavedJob>, QString>(u"The file is larger than any list of jobs."_s)
            : decode(read.bytes);
    if (auto* jobs = std::get_if<QList<SavedJob>>(&decoded))
        return std::move(*jobs);
    Journal::warning(JournalArea::transfer, u"running_unreadable"_s,
                     {{u"err"_s, JournalValue::message(std::get<QString>(decoded))}});
    // The save that ends a restore would replace the file; what it held stays for the user to look at.
    StateFile::setAside(*m_file);
    return {};
}

} // namespace RcloneKit
