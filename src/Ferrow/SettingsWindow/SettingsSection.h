#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace Ferrow {

// One section of a settings page: a quiet heading with its symbol over the section's rows.
class SettingsSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsSection)

public:
    SettingsSection(const QString& heading, const QString& icon, QWidget* parent = nullptr);

    void addRow(QWidget* row, Qt::Alignment align = {});
    const QString& heading() const { return m_heading; }

private:
    QString m_heading;
    QVBoxLayout* m_column = nullptr;
};

} // namespace Ferrow
