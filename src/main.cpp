#include "Ferrow/App/RootWindow.h"

#include <QApplication>
#include <csignal>

int main(int argc, char* argv[])
{
    // A closed pipe to an rclone child must be an error on the write, never the end of Ferrow.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ferrow"));
    QApplication::setOrganizationName(QStringLiteral("Halvane"));
    QApplication::setApplicationVersion(QStringLiteral(FERROW_VERSION));

    Ferrow::RootWindow window;
    window.show();
    return QApplication::exec();
}
