/*
 * Turns open questions into JSON and back, and keeps them in one file, or in m_memory when no file
 * was given. save() replaces the whole list each time. load() is all or nothing: one entry that
 * does not decode gives up the list, sets the file aside and returns the reason. A failed save
 * goes to the journal and is not reported to the caller.
 */
#include "RcloneKit/Transfer/ClashQuestionStore.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/StateFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace RcloneKit {

using namespace Qt::StringLiterals;

namespace {

// One item that is not a string rejects the whole list, so a damaged list of names cannot pass for
// a shorter one. An empty array is valid and gives an empty list.
std::optional<QStringList> readTexts(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        texts.append(item.toString());
    }
    return texts;
}

void saveFailed(const QString& why)
{
    Journal::warning(JournalArea::transfer, u"questions_save"_s,
                     {{u"ok"_s, JournalValue::boolean(false)}, {u"err"_s, JournalValue::message(why)}});
}

} // namespace

QJsonObject SavedQuestion::toJson() const
{
    QJsonObject object{{u"plan"_s, plan.toJson()}, {u"names"_s, QJsonArray::fromStringList(names)}};
    if (spec)
        object.insert(u"spec"_s, spec->toJson());
    if (smaller)
        object.insert(u"smaller"_s, true);
    return object;
}

std::optional<SavedQuestion> SavedQuestion::fromJson(const QJsonObject& object)
{
    const QJsonValue planValue = object.value("plan"_L1);
    // A missing "plan" reads as undefined, which is no object, so it fails the question just as a
    // malformed one does.
    std::optional<JobPlan> plan =
        planValue.isObject() ? JobPlan::fromJson(planValue.toObject()) : std::nullopt;
    std::optional<QStringList> names = readTexts(object.value("names"_L1));
    if (!plan || !names)
        return std::nullopt;
    // A missing "smaller" reads as false, which matches toJson() writing the key only when it is
    // true.
    SavedQuestion saved{std::move(*plan), std::move(*names), std::nullopt,
                        object.value("smaller"_L1).toBool(false)};
    const QJsonValue specValue = object.value("spec"_L1);
    // No "spec", or a null one, is normal and leaves the field empty. One that is present but does
    // not decode fails the whole question, because dropping it would silently lose what to
    // schedule again.
    if (!specValue.isUndefined() && !specValue.isNull()) {
        saved.spec = specValue.isObject() ? UploadSpec::fromJson(specValue.toObject()) : std::nullopt;
        if (!saved.spec)
            return std::nullopt;
    }
    return saved;
}

QString ClashQuestionStore::fileName()
{
    return u"open-questions.json"_s;
}

ClashQuestionStore ClashQuestionStore::standard()
{
    return ClashQuestionStore(StateFile::path(fileName()));
}

void ClashQuestionStore::save(const QList<SavedQuestion>& questions)
{
    if (!m_file) {
        m_memory = questions;
        return;
    }
    if (questions.isEmpty()) {
        // QFile::exists follows links and is false for a link whose target is gone, hence the
        // second test. When nothing is there, no removal is tried and no failure is recorded.
        if ((QFile::exists(*m_file) || QFileInfo(*m_file).isSymLink()) && !StateFile::remove(*m_file))
            saveFailed(u"%1 could not be removed."_s.arg(*m_file));
        return;
    }
    QJsonArray array;
    for (const SavedQuestion& question : questions)
        array.append(question.toJson());
    if (const std::optional<QString> why =
            StateFile::write(*m_file, QJsonDocument(array).toJson(QJsonDocument::Compact)))
        saveFailed(*why);
}

ClashQuestionStore::Loaded ClashQuestionStore::load() const
{
    if (!m_file)
        return {m_memory, std::nullopt};
    const StateFile::Contents read = StateFile::read(*m_file);
    if (read.kind == StateFile::Contents::Kind::missing || read.kind == StateFile::Contents::Kind::unreadable)
        return {};

    QJsonParseError error{};
    const QJsonDocument document = read.kind == StateFile::Contents::Kind::read
                                       ? QJsonDocument::fromJson(read.bytes, &error)
                                       : QJsonDocument();
    std::optional<QString> why;
    QList<SavedQuestion> questions;
    // Must come first: a file that is too big was never parsed, so `error` is still NoError and
    // the empty document would be reported as "not a list".
    if (read.kind == StateFile::Contents::Kind::tooBig) {
        why = u"The open questions are larger than any list of questions."_s;
    } else if (error.error != QJsonParseError::NoError) {
        why = u"The open questions are not JSON: %1 at byte %2."_s.arg(error.errorString()).arg(error.offset);
    } else if (!document.isArray()) {
        why = u"The open questions are not a list."_s;
    } else {
        const QJsonArray array = document.array();
        // Setting `why` ends the loop at the first bad entry. The message counts from 1, so index
        // 2 is reported as question 3.
        for (qsizetype i = 0; i < array.size() && !why; ++i) {
            const std::optional<SavedQuestion> saved =
                array.at(i).isObject() ? SavedQuestion::fromJson(array.at(i).toObject()) : std::nullopt;
            if (saved)
                questions.append(*saved);
            else
                why = u"Open question %1 cannot be read."_s.arg(i + 1);
        }
    }
    if (!why)
        return {questions, std::nullopt};
    // Questions decoded before the bad entry are not returned either; they remain in the file that
    // is set aside.
    StateFile::setAside(*m_file);
    return {{}, why};
}

} // namespace RcloneKit
