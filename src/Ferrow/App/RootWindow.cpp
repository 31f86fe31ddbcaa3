#include "Ferrow/App/RootWindow.h"

#include <QLabel>

namespace Ferrow {

RootWindow::RootWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Ferrow"));
    resize(1560, 900);
    auto* root = new QLabel(QStringLiteral("Ferrow"), this);
    root->setObjectName(QStringLiteral("rootView"));
    root->setAlignment(Qt::AlignCenter);
    setCentralWidget(root);
}

} // namespace Ferrow
