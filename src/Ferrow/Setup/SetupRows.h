#pragma once

#include "Ferrow/Brand/BrandControl.h"

#include <QString>
#include <optional>

namespace Ferrow {

// One way to go on in the kind choice and the edit form: a tile with a service logo or a symbol, a
// bold title and a chevron, the whole row one button that lightens under the pointer.
class ChoiceRow final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChoiceRow)

public:
    struct Look {
        QString title;
        // An rclone type whose logo the tile shows; none shows `icon`.
        std::optional<QString> type;
        QString icon;
        QString help;
    };
    ChoiceRow(const ViewEnv& env, Look look, QWidget* parent = nullptr);

    const Look& look() const { return m_look; }
    std::optional<TipText> tip() const override;
    // What the row's background shows now: raised under the pointer, else the second panel colour.
    QColor background() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

// One drive of the drive picker: a symbol, the drive's name (cut in the middle) and, for a name two
// drives share, the end of its address; the chosen row stands on the accent colour.
class DriveRow final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveRow)

public:
    struct Look {
        QString title;
        QString icon;
        bool chosen = false;
        QString help;
        std::optional<QString> idEnd;
    };
    DriveRow(const ViewEnv& env, Look look, QWidget* parent = nullptr);

    const Look& look() const { return m_look; }
    std::optional<TipText> tip() const override;
    QAccessible::State accessibleState() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

} // namespace Ferrow
