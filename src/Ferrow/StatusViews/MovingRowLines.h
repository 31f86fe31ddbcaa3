#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/StatusViews/DetailFigures.h"

#include <QWidget>

namespace Ferrow {

class BrandLabel;

// Above a closed detail: how much of the whole went and how fast, then up to two files on the move
// with their percentages.
class MovingRowLines final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MovingRowLines)

public:
    MovingRowLines(const ViewEnv& env, MovingLines lines, QWidget* parent = nullptr);
    void set(const MovingLines& lines);
    const MovingLines& lines() const { return m_lines; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MovingLines m_lines;
};

// What left this computer counting every try, and how many files went more than once.
class SentAgainRowLine final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SentAgainRowLine)

public:
    SentAgainRowLine(const ViewEnv& env, qint64 sent, qint64 again, QWidget* parent = nullptr);
    void set(qint64 sent, qint64 again);
    BrandLabel* label() const { return m_label; }

private:
    BrandLabel* m_label = nullptr;
};

} // namespace Ferrow
