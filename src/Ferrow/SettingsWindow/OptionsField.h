#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QString>
#include <QWidget>
#include <optional>

namespace Ferrow {

class BrandField;
class BrandLabel;

// A line of extra rclone options: a field that grows to four lines and keeps what is typed, except
// a text holding a flag that would break or open every rclone run (RefusedFlags): that text is not
// passed on (and no run would use it), and a line under the field names the word it refused.
class OptionsField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OptionsField)

public:
    struct Look {
        QString prompt;
        QString help;
    };
    OptionsField(const ViewEnv& env, Look look, QString text, QWidget* parent = nullptr);

    // The sentence for a refused word.
    static QString refusal(const QString& word);

    QString text() const;
    // A change from outside; what the user is typing is left alone.
    void setText(const QString& text);
    BrandField* field() const { return m_field; }
    // The refusal under the field, or none while the text is fine.
    std::optional<QString> refused() const;

signals:
    // A typed text with no refused flag, exactly as typed.
    void edited(const QString& text);

private:
    void check(const QString& text);

    BrandField* m_field = nullptr;
    BrandLabel* m_refusal = nullptr;
};

} // namespace Ferrow
