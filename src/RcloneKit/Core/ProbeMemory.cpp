/*
 * Keeps version answers in one in-memory list, filled from a JSON state file on construction and
 * written back on request. Lookups and additions stat the program anew, and a stored answer counts
 * only while both its path and all five figures of its file match. Additions and removals raise a
 * shared changed flag that decides whether saving does any work, so nothing reaches the disk until
 * the owner asks for a save.
 */
#include "RcloneKit/Core/ProbeMemory.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/StateFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/stat.h>

namespace RcloneKit {

namespace {

// Times in nanoseconds pass the 53 bits a JSON number holds exactly, so every figure is kept as text.
QString text(qint64 value)
{
    return QString::number(value);
}

// Accepts only text: a JSON number or a missing key turns into an empty string here, which fails
// to parse and gives no value, as does a figure beyond 64 bits. Zero is a valid figure and stays
// distinct from none.
std::optional<qint64> figure(const QJsonValue& value)
{
    bool ok = false;
    const qint64 out = value.toString().toLongLong(&ok);
    return ok ? std::optional(out) : std::nullopt;
}

} // namespace

ProbeMemory::ProbeMemory(QString file) : m_file(std::move(file))
{
    const StateFile::Contents contents = StateFile::read(m_file);
    // A missing file is the ordinary first launch, so it leaves the list empty without a journal
    // line.
    if (contents.kind == StateFile::Contents::Kind::missing)
        return;
    // Starts as NoError, so a file that was never parsed is caught below by its null document, and
    // the error is left to tell broken JSON from valid JSON of the wrong shape, such as a
    // top-level array.
    QJsonParseError error{};
    const QJsonDocument document = contents.kind == StateFile::Contents::Kind::read
                                       ? QJsonDocument::fromJson(contents.bytes, &error)
                                       : QJsonDocument();
    if (!document.isObject() || error.error != QJsonParseError::NoError) {
        // Every program is asked again; what was there stays beside for whoever wants to look.
        const QString why =
            contents.kind == StateFile::Contents::Kind::tooBig
                ? QStringLiteral("The file is larger than any list of answers.")
            : contents.kind == StateFile::Contents::Kind::unreadable
                ? QStringLiteral("The file could not be read.")
            : error.error != QJsonParseError::NoError
                ? QStringLiteral("Not JSON at byte %1: %2.").arg(error.offset).arg(error.errorString())
                : QStringLiteral("Not a list of answers.");
        JournalFields fields{{QStringLiteral("err"), JournalValue::message(why)}};
        // The file is moved before the journal line is written, so that the line can say where it
        // went or that it was not kept.
        if (const std::optional<QString> aside = StateFile::setAside(m_file))
            fields.append({QStringLiteral("kept_as"), JournalValue::location(*aside)});
        else
            fields.append({QStringLiteral("kept"), JournalValue::boolean(false)});
        Journal::warning(JournalArea::rclone, QStringLiteral("answers_unreadable"), fields);
        return;
    }
    // A missing or mistyped "answers" value converts to an empty array, and an entry that is no
    // object to an empty one, which the check below drops.
    for (const QJsonValue& entry : document.object().value(QStringLiteral("answers")).toArray()) {
        const QJsonObject o = entry.toObject();
        Answer answer;
        answer.path = o.value(QStringLiteral("path")).toString();
        answer.version = o.value(QStringLiteral("version")).toString();
        const auto device = figure(o.value(QStringLiteral("device")));
        const auto inode = figure(o.value(QStringLiteral("inode")));
        const auto size = figure(o.value(QStringLiteral("size")));
        const auto modified = figure(o.value(QStringLiteral("modified")));
        const auto changed = figure(o.value(QStringLiteral("changed")));
        // An entry short of any part is no answer: its program is asked.
        if (answer.path.isEmpty() || answer.version.isEmpty() || !device || !inode || !size || !modified ||
            !changed)
            continue;
        answer.file = {*device, *inode, *size, *modified, *changed};
        // The architecture is not among the required parts: an entry without one is still a usable
        // answer.
        answer.arch = fromWord<RcloneArch>(o.value(QStringLiteral("arch")).toString());
        m_answers.append(answer);
    }
}

std::optional<ProbeMemory::Identity> ProbeMemory::identity(const QString& path)
{
    const QByteArray native = path.toLocal8Bit();
    struct stat st {};
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds are joined into one figure: 1,700,000,000 s and 5 ns become
    // 1,700,000,000,000,000,005, which fits in 64 bits. Widening before the multiplication keeps
    // the product from overflowing where time_t is narrower.
    return Identity{qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                    qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                    qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

std::optional<RcloneInstall> ProbeMemory::recall(const QString& path, RcloneInstall::Origin origin) const
{
    // Stats the file on each call, so a program replaced since the list was loaded is noticed
    // here, and a deleted one gives no answer.
    const std::optional<Identity> now = identity(path);
    if (!now)
        return std::nullopt;
    for (const Answer& answer : m_answers)
        if (answer.path == path && answer.file == *now)
            return RcloneInstall{path, answer.version, origin, answer.arch};
    return std::nullopt;
}

void ProbeMemory::remember(const RcloneInstall& install, const Identity& asked)
{
    // A second look after the run. If it differs from the one taken before, the answer could
    // belong to either file, so any older entry for the path is dropped too.
    const std::optional<Identity> now = identity(install.url);
    if (!now || *now != asked) {
        forget(install.url);
        return;
    }
    for (Answer& answer : m_answers)
        if (answer.path == install.url) {
            // The same answer again leaves the flag alone, which spares the next save a write.
            if (answer.file == *now && answer.version == install.version && answer.arch == install.arch)
                return;
            // Replacing in place keeps one entry per path, so a recall never meets a stale entry
            // first.
            answer = {install.url, *now, install.version, install.arch};
            m_changed = true;
            return;
        }
    m_answers.append({install.url, *now, install.version, install.arch});
    m_changed = true;
}

void ProbeMemory::forget(const QString& path)
{
    // The removal has to stand left of the "or": with the flag first, an earlier change would
    // short-circuit it and the entry would stay.
    m_changed =
        m_answers.removeIf([&](const Answer& answer) { return answer.path == path; }) > 0 || m_changed;
}

void ProbeMemory::save()
{
    if (!m_changed)
        return;
    QJsonArray answers;
    for (const Answer& answer : m_answers) {
        QJsonObject o{{QStringLiteral("path"), answer.path},
                      {QStringLiteral("device"), text(answer.file.device)},
                      {QStringLiteral("inode"), text(answer.file.inode)},
                      {QStringLiteral("size"), text(answer.file.size)},
                      {QStringLiteral("modified"), text(answer.file.modifiedNs)},
                      {QStringLiteral("changed"), text(answer.file.changedNs)},
                      {QStringLiteral("version"), answer.version}};
        if (answer.arch)
            o.insert(QStringLiteral("arch"), word(*answer.arch));
        answers.append(o);
    }
    // A save that fails costs the next launch a run of each program, nothing more.
    if (!StateFile::write(
            m_file,
            QJsonDocument(QJsonObject{{QStringLiteral("answers"), answers}}).toJson(QJsonDocument::Compact)))
        m_changed = false;
}

} // namespace RcloneKit
