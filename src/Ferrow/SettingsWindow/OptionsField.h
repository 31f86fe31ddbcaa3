#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

namespace Ferrow {

class BrandField;
class BrandLabel;

// A line of extra rclone options: a field that grows to four lines and keeps what is typed, except
// a text holding a flag that would break or open every rclone run (RefusedFlags): that text is not
// passed on (and no run would use it), and a line under the field names the word it refused. What is
// typed is passed on once the user leaves the field or stops typing for a moment, never key by key:
// each change is a saved setting and a journal line. When the field is left, the rclone in use is asked
// whether it takes the options (`Check`), and a line under the field names one it does not know; the
// text is passed on all the same, since another rclone may know it.
class OptionsField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsField)

public:
    struct Look {
        QString prompt;
        QString help;
    };
    // Asks rclone about the words of a line of options: none when it takes them, else the sentence
    // for under the field. An empty function asks nothing.
    using Check = std::function<QCoro::Task<std::optional<QString>>(QStringList, RcloneKit::CancelToken)>;
    // How long typing rests before what was typed is passed on; on the view's clock.
    static constexpr std::chrono::milliseconds pause{1500};

    OptionsField(const ViewEnv& env, Look look, QString text, Check checker = {}, QWidget* parent = nullptr);
    ~OptionsField() override;

    // The sentence for a refused word.
    static QString refusal(const QString& word);

    QString text() const;
    // A change from outside; what the user is typing is left alone.
    void setText(const QString& text);
    BrandField* field() const { return m_field; }
    // The refusal under the field, or none while the text is fine.
    std::optional<QString> refused() const;
    // What rclone said of the text when the field was last left, or none while it takes it.
    std::optional<QString> unknown() const;

signals:
    // rclone answered about the text the field was left with.
    void checked();

    // A typed text with no refused flag, exactly as typed, once it rested or the field was left; never
    // the same text twice running.
    void edited(const QString& text);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void check(const QString& text);
    // Passes on what was typed, when it differs from what was passed on last and is not refused.
    void settle();
    QCoro::Task<void> settleAfterPause(RcloneKit::CancelToken token);
    // Asks rclone about what the field was left with.
    void ask();
    QCoro::Task<void> askRclone(QString text, RcloneKit::CancelToken token);

    ViewEnv m_env;
    BrandField* m_field = nullptr;
    BrandLabel* m_refusal = nullptr;
    BrandLabel* m_unknown = nullptr;
    Check m_checker;
    std::optional<RcloneKit::CancelToken> m_asking;
    QString m_passedOn;
    std::optional<RcloneKit::CancelToken> m_waiting;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
