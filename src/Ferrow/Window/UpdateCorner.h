#pragma once

#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Updates/AppUpdateState.h"

#include <QWidget>
#include <optional>

namespace Ferrow {

class AppUpdateModel;
class CapsButton;
class ReadoutItem;

// The top bar's update corner: what Ferrow's own update needs of its user. A note while a version is
// fetched or installed, or while this copy cannot replace itself; the "Update to" button once a
// version is ready; "Updates after transfers", which takes the request back, while the request waits
// for the application to be quiet; nothing otherwise.
class UpdateCorner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateCorner)

public:
    UpdateCorner(const ViewEnv& env, AppUpdateModel& model, QWidget* parent = nullptr);

    // Shows the model's banner now; true when the size it asks for changed.
    bool refresh();
    const std::optional<AppUpdateBanner>& banner() const { return m_banner; }
    bool isEmpty() const { return !m_banner; }
    CapsButton* updateButton() const { return m_now; }
    CapsButton* afterTransfersButton() const { return m_afterTransfers; }
    ReadoutItem* note() const { return m_note; }
    ReadoutItem* availableNote() const { return m_available; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The least width of a note, with its symbol: room for a few letters before its "…".
    static constexpr int leastNote = 96;

signals:
    // The note that this copy cannot replace itself was clicked: offer to install it for this user.
    void installAsked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* shown() const;
    bool onAvailableNote(const QMouseEvent& event) const;

    AppUpdateModel& m_model;
    ReadoutItem* m_note = nullptr;
    ReadoutItem* m_available = nullptr;
    CapsButton* m_now = nullptr;
    CapsButton* m_afterTransfers = nullptr;
    std::optional<AppUpdateBanner> m_banner;
    bool m_isSnapshot = false;
};

} // namespace Ferrow
