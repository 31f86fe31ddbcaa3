#pragma once

#include <QObject>
#include <QStringList>

namespace Ferrow {

// What the clash bar needs of the open "file is there already" questions: how many names they hold,
// the first of them, and the one answer that settles them all. The root model answers it from its
// clash desk; `changed` fires whenever the questions change.
class ClashQuestions : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClashQuestions)

public:
    explicit ClashQuestions(QObject* parent = nullptr) : QObject(parent) {}
    ~ClashQuestions() override = default;

    // File names over all open questions.
    virtual qint64 count() const = 0;
    // The first names, question after question, at most `limit`.
    virtual QStringList names(int limit) const = 0;
    // Some file a question names is smaller than its source (a copy cut off, maybe): keeping it is
    // then never the suggested answer.
    virtual bool anySmaller() const { return false; }
    // Replace (or keep) every file the questions name; with `remember`, the standing answer first.
    virtual void answer(bool replace, bool remember) = 0;

signals:
    void changed();
};

} // namespace Ferrow
