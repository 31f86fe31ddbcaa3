#pragma once

#include <QMainWindow>

namespace Ferrow {

// The one window of Ferrow. Its root view fills in as the application model grows.
class RootWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RootWindow)

public:
    explicit RootWindow(QWidget* parent = nullptr);
};

} // namespace Ferrow
