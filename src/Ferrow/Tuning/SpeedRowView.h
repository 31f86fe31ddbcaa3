#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Tuning/TuneModel.h"

#include <QWidget>

namespace Ferrow {

class BrandLabel;

// One line of the speed list: the kind's title, its files at once and its speed, and under them the
// last failure's sentence when there is one; the row's tip on hover.
class SpeedRowView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpeedRowView)

public:
    static constexpr int minimumHeight = 36;

    SpeedRowView(const ViewEnv& env, TuneModel::Row row, QWidget* parent = nullptr);
    const TuneModel::Row& row() const { return m_row; }
    BrandLabel* failureLabel() const { return m_failure; }

private:
    TuneModel::Row m_row;
    BrandLabel* m_failure = nullptr;
};

} // namespace Ferrow
