#pragma once

#include "RcloneKit/Transfer/ClashQuestionStore.h"
#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Transfer/UploadSpec.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

namespace RcloneKit {

// The open questions about files a copy left alone because something of the same name was already at
// its destination. The clash bar shows them and they are answered all together; every change is saved
// at once, so a restart loses none. Main thread only; `changed` fires when the list changes.
class ClashDesk final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClashDesk)

public:
    struct Question {
        // Made fresh with every question, a restored one too.
        QUuid id;
        // The plan of the copy that kept the files, and that job when it ran in this run.
        JobPlan plan;
        std::shared_ptr<TransferJob> job;
        // The kept files as rclone names them.
        QStringList names;
        // For an upload task: what to schedule again on replace, and the task the replacement waits for.
        std::optional<UploadSpec> spec;
        std::optional<QUuid> parent;
        // Some named file there is smaller than its source.
        bool smaller = false;
    };

    explicit ClashDesk(QObject* parent = nullptr);
    ~ClashDesk() override;

    const QList<Question>& questions() const { return m_questions; }
    ClashQuestionStore& store() { return m_store; }
    void setStore(ClashQuestionStore store) { m_store = std::move(store); }

    // Appends and saves; a question without names changes nothing.
    void add(Question question);
    // Empties the desk and saves (which removes the file), handing the questions over to be answered.
    QList<Question> takeAll();
    // The first `limit` names over all questions, in order.
    QStringList names(qsizetype limit) const;
    // The names in all questions.
    qsizetype count() const;
    // At launch, once: the saved questions come back with new ids, no job and no parent, those without
    // names left out. Nothing when the desk already holds questions. Does not save.
    void restore();

signals:
    void changed();

private:
    void save();

    QList<Question> m_questions;
    ClashQuestionStore m_store;
};

} // namespace RcloneKit
