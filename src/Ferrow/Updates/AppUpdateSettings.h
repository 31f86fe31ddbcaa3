#pragma once

#include "RcloneKit/Updates/App/AppUpdateConfig.h"
#include "RcloneKit/Updates/App/AppUpdateFolders.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace Ferrow {

// What the self-update of this copy works with: its mirrors, its folders and its times, in seconds.
struct AppUpdateSettings {
    QList<QUrl> manifests;
    RcloneKit::AppUpdateFolders folders{QString()};
    // From the loop's start to its first check; between checks that reached a verdict; after one
    // that reached nothing.
    double firstDelay = 10;
    double every = 1800;
    double retry = 900;
    // How long the application must have been idle before an install nobody asked for, and before
    // one its user asked for.
    double idle = 300;
    double settle = 3;
    bool production = true;
    // The install folder of this running copy.
    QString currentApp;

    // The build's mirrors and the standard folders of this user and this install.
    static AppUpdateSettings live();
    // The install folder of the running program: the folder holding its bin/.
    static QString runningInstall();
    // The data folder the App Update folder lies in.
    static QString dataFolder();
};

} // namespace Ferrow
