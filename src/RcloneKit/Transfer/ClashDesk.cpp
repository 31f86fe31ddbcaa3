/*
 * Holds the open questions in memory and mirrors them to a ClashQuestionStore. add() and takeAll()
 * alter the list first, then emit `changed`, then write the whole list through save(); restore()
 * goes the other way and fills an empty desk from the store. A directly connected slot therefore
 * runs before the store has caught up.
 */
#include "RcloneKit/Transfer/ClashDesk.h"

#include "RcloneKit/Journal/Journal.h"

namespace RcloneKit {

using namespace Qt::StringLiterals;

ClashDesk::ClashDesk(QObject* parent) : QObject(parent) {}

ClashDesk::~ClashDesk() = default;

void ClashDesk::add(Question question)
{
    if (question.names.isEmpty())
        return;
    m_questions.append(std::move(question));
    emit changed();
    save();
}

QList<ClashDesk::Question> ClashDesk::takeAll()
{
    // The member is emptied before the signal fires, so a slot that reads the desk already finds
    // no questions.
    QList<Question> taken = std::exchange(m_questions, {});
    if (!taken.isEmpty())
        emit changed();
    // Runs even when nothing was taken, so a file still lying in the store is removed then too.
    save();
    return taken;
}

QStringList ClashDesk::names(qsizetype limit) const
{
    QStringList first;
    for (const Question& question : m_questions) {
        for (const QString& name : question.names) {
            // Tested before each append, so a limit of 0 gives an empty list. With questions of 2
            // and 4 names, a limit of 3 gives both names of the first and one of the second.
            if (first.size() >= limit)
                return first;
            first.append(name);
        }
    }
    return first;
}

qsizetype ClashDesk::count() const
{
    qsizetype total = 0;
    for (const Question& question : m_questions)
        total += question.names.size();
    return total;
}

void ClashDesk::restore()
{
    if (!m_questions.isEmpty())
        return;
    const ClashQuestionStore::Loaded loaded = m_store.load();
    if (loaded.unreadable)
        Journal::warning(JournalArea::transfer, u"questions_unreadable"_s,
                         {{u"err"_s, JournalValue::message(*loaded.unreadable)}});
    for (const SavedQuestion& saved : loaded.questions) {
        if (saved.names.isEmpty())
            continue;
        m_questions.append(
            {QUuid::createUuid(), saved.plan, nullptr, saved.names, saved.spec, std::nullopt, saved.smaller});
    }
    if (m_questions.isEmpty())
        return;
    Journal::info(JournalArea::transfer, u"clash_restored"_s,
                  {{u"questions"_s, JournalValue::integer(m_questions.size())},
                   {u"files"_s, JournalValue::integer(count())}});
    emit changed();
}

void ClashDesk::save()
{
    QList<SavedQuestion> saved;
    saved.reserve(m_questions.size());
    for (const Question& question : m_questions)
        saved.append({question.plan, question.names, question.spec, question.smaller});
    m_store.save(saved);
}

} // namespace RcloneKit
