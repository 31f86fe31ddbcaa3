#pragma once

#include "Ferrow/Tuning/TuneModel.h"

#include <QStringList>
#include <QWidget>
#include <optional>

namespace Ferrow::Snapshot {

// A remote's menu with "Files at once" open and, beside it, the files-at-once choices with the
// current one ticked, drawn as the application's own menu panels: what the running program shows only
// while a person holds the menu open.
class PinMenuPicture final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PinMenuPicture)

public:
    PinMenuPicture(TuneModel::PinMenu menu, QString remote, QWidget* parent = nullptr);
    QSize sizeHint() const override;

    // The rows of the two panels ("" for a separator), and which row is open or ticked.
    static QStringList remoteItems();
    QStringList choiceItems() const;
    std::optional<QString> ticked() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static qreal panelHeight(const QStringList& items);
    void drawPanel(QPainter& painter, QPointF at, const QStringList& items,
                   const std::optional<QString>& open, const std::optional<QString>& tick) const;
    qreal titleHeight() const;

    TuneModel::PinMenu m_menu;
    QString m_remote;
};

} // namespace Ferrow::Snapshot
