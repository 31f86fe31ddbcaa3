#pragma once

#include "Ferrow/Brand/BrandControl.h"

namespace Ferrow {

class CornerModel;

// The round button at the right end of the top bar: the account's picture or initial while the corner
// is signed in, a person symbol otherwise. A click asks the bar to show or hide the corner's popover.
class CornerDisc final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CornerDisc)

public:
    static constexpr int side = 36;

    CornerDisc(const ViewEnv& env, CornerModel& corner, QWidget* parent = nullptr);

    std::optional<TipText> tip() const override;
    QSize sizeHint() const override { return QSize(side, side); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    // Whether the popover holds a sign-in (or the wait for one).
    bool offersSignIn() const;

    CornerModel& m_corner;
};

} // namespace Ferrow
