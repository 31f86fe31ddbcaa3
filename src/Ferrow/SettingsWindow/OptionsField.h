#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

namespace Ferrow {

class BrandField;
class BrandLabel;

// A line of extra rclone options: a field that grows to four lines and keeps what is typed, except
// a text holding a flag that would break or open every rclone run (RefusedFlags): that text is not
// passed on (and no run would use it), and a line under the field names the word it refused. What is
// typed is passed on once the user leaves the field or stops typing for a moment, never key by key:
// each change is a saved setting and a journal line.
class OptionsField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsField)

public:
    struct Look {
        QString prompt;
        QString help;
    };
    // How long typing rests before what was typed is passed on; on the view's clock.
    static constexpr std::chrono::milliseconds pause{1500};

    OptionsField(const ViewEnv& env, Look look, QString text, QWidget* parent = nullptr);
    ~OptionsField() override;

    // The sentence for a refused word.
    static QString refusal(const QString& word);

    QString text() const;
    // A change from outside; what the user is typing is left alone.
    void setText(const QString& text);
    BrandField* field() const { return m_field; }
    // The refusal under the field, or none while the text is fine.
    std::optional<QString> refused() const;

signals:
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

    ViewEnv m_env;
    BrandField* m_field = nullptr;
    BrandLabel* m_refusal = nullptr;
    QString m_passedOn;
    std::optional<RcloneKit::CancelToken> m_waiting;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
