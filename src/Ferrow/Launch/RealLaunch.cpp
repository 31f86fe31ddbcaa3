#include "Ferrow/Launch/RealLaunch.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <atomic>

namespace Ferrow::RealLaunch {

namespace {
std::atomic<bool> windowRoad{false};
}

bool hasNotRealSwitch(const QStringList& arguments)
{
    for (const QString& argument : arguments)
        if (argument == QLatin1String("--selftest") || argument == QLatin1String("--shot") ||
            argument == QLatin1String("--update-testrun"))
            return true;
    return false;
}

void markWindowRoad()
{
    windowRoad = true;
}

bool isReal(const QStringList& arguments)
{
    return windowRoad && !qEnvironmentVariableIsSet("FERROW_UNDER_TEST") &&
           !QStandardPaths::isTestModeEnabled() && !hasNotRealSwitch(arguments);
}

bool isReal()
{
    return isReal(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList());
}

} // namespace Ferrow::RealLaunch
