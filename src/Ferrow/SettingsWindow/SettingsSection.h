#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace Ferrow {

class CapsButton;

// One section of a settings page: a quiet heading with its symbol over the section's rows.
class SettingsSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSection)

public:
    SettingsSection(const QString& heading, const QString& icon, QWidget* parent = nullptr);

    void addRow(QWidget* row, Qt::Alignment align = {});
    // A row of buttons side by side, centred, 18 apart.
    static QWidget* buttonRow(const QList<QWidget*>& buttons, QWidget* parent = nullptr);
    // A grey button of a settings row, its tip above it, named `name` for tests and assistive tools.
    static CapsButton* button(const ViewEnv& env, const QString& name, const QString& title,
                              const QString& icon, const QString& help);
    const QString& heading() const { return m_heading; }

private:
    QString m_heading;
    QVBoxLayout* m_column = nullptr;
};

} // namespace Ferrow
