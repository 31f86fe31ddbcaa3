#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Transfer/MeterFigures.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace Ferrow::Snapshot {

// The Drive daily meter in each of its states side by side, each under a heading that names it, and
// a last cell for the state without a meter: what the running program shows only after hours of
// transfers. The cells stand in as many columns as the width holds, two at the least.
class MeterStates final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MeterStates)

public:
    struct State {
        QString title;
        QString label;
        RcloneKit::MeterFigures figures;
        bool alone = false;
    };
    // The twelve states, every time relative to `now`.
    static QList<State> states(const QDateTime& now);

    MeterStates(const ViewEnv& env, const QDateTime& now, QWidget* parent = nullptr);

    // How many columns the cells stand in now.
    int columnCount() const { return int(m_columns.size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Deals the cells out in the most columns that fit `width`: the k-th state to column k modulo
    // their number, the cell without a meter last.
    void flow(int width);

    QWidget* m_content = nullptr;
    QList<QWidget*> m_cells;
    QList<QVBoxLayout*> m_columns;
};

} // namespace Ferrow::Snapshot
