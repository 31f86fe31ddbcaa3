#pragma once

#include "Ferrow/Brand/BrandControl.h"
#include "RcloneKit/Core/RcloneInstall.h"

#include <QColor>

namespace Ferrow {

// One rclone program found on this computer, as a row the user clicks to choose it: its path (or
// "Ferrow" for the copy the application keeps for itself), its version and "In use" for the program
// that runs now. What choosing does is the caller's: the row only reports the click.
class InstallRow final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallRow)

public:
    InstallRow(const ViewEnv& env, RcloneKit::RcloneInstall install, bool inUse, QWidget* parent = nullptr);

    const RcloneKit::RcloneInstall& install() const { return m_install; }
    bool inUse() const { return m_inUse; }
    // The name the row shows: "Ferrow" for the application's own copy, else the program's path.
    QString name() const;
    // The fill behind the row now: in use, under the pointer, or at rest.
    QColor fill() const;

    std::optional<TipText> tip() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    RcloneKit::RcloneInstall m_install;
    bool m_inUse;
};

} // namespace Ferrow
