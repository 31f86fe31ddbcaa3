#pragma once

#include "RcloneKit/Transfer/JobPlan.h"
#include "RcloneKit/Transfer/UploadSpec.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// The part of an open question about files that are there already that outlives a restart: the plan
// of the copy that kept them, their names and, for an upload task, what to schedule again.
struct SavedQuestion {
    JobPlan plan;
    QStringList names;
    std::optional<UploadSpec> spec;
    bool smaller = false;

    // "plan" and "names" always, "spec" when present, "smaller" when true.
    QJsonObject toJson() const;
    static std::optional<SavedQuestion> fromJson(const QJsonObject& object);

    bool operator==(const SavedQuestion&) const = default;
};

// Where the open questions are kept: "open-questions.json" among the engine's state files, written
// whole on every change and removed when no question is left, or only in memory (the self-test, the
// pictures, the root model before its wiring). Main thread only.
class ClashQuestionStore {
public:
    // What a store gives back at launch: the questions, and why a file there could not be read.
    struct Loaded {
        QList<SavedQuestion> questions;
        std::optional<QString> unreadable;
    };

    // A store that lives in memory.
    ClashQuestionStore() = default;
    explicit ClashQuestionStore(QString file) : m_file(std::move(file)) {}

    // The store of a real launch.
    static ClashQuestionStore standard();
    static QString fileName();

    const std::optional<QString>& file() const { return m_file; }
    const QList<SavedQuestion>& memory() const { return m_memory; }

    // Keeps the list: in memory, or written as a JSON array (an empty one removes the file). A file
    // that cannot be written or removed records "transfer.questions_save"; never throws.
    void save(const QList<SavedQuestion>& questions);
    // Reads the list. A missing or unopenable file gives none and no complaint; one that does not decode
    // as a whole is renamed aside, so that the next save cannot overwrite the questions it still holds,
    // and the reason is given back.
    Loaded load() const;

private:
    std::optional<QString> m_file;
    QList<SavedQuestion> m_memory;
};

} // namespace RcloneKit
