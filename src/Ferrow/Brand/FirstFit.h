#pragma once

#include <QList>
#include <QWidget>

namespace Ferrow {

// Shows the first of its candidates whose ideal width fits the width it is given, and the last when
// none does. It asks for the room of the candidate it shows.
class FirstFit final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirstFit)

public:
    explicit FirstFit(QList<QWidget*> candidates, QWidget* parent = nullptr);

    int shownIndex() const { return m_shown; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose();

    QList<QWidget*> m_candidates;
    int m_shown = 0;
};

} // namespace Ferrow
