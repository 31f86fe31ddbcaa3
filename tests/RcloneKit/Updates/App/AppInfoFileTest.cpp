#include "RcloneKit/Updates/App/AppVerifier.h"

#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

// An install folder made from this build must pass the checks a newer version of it will meet: the
// identity the build writes and the one the self-update expects cannot drift apart, and the build's
// version must read as a version.
TEST(AppInfoFile, TheBuildsOwnInstallFolderPassesTheSelfUpdatesChecks)
{
    QFile written(QStringLiteral(FERROW_APP_INFO_FILE));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray info = written.readAll();
    const QString version = QJsonDocument::fromJson(info).object().value(u"version"_s).toString();
    const std::optional<AppVersion> wanted = AppVersion::from(version);
    ASSERT_TRUE(wanted) << info.constData();

    QTemporaryDir dir;
    const AppUpdateConfig config;
    const QString install = dir.filePath(config.appName);
    ASSERT_TRUE(QDir().mkpath(install + u"/bin"_s));
    QFile copy(install + u"/app-info.json"_s);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(info);
    copy.close();
    QFile program(install + u"/bin/"_s + config.executable);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_EQ(AppVerifier::problem(install, config, wanted), std::nullopt);
    EXPECT_TRUE(AppVerifier::canReplace(install));
}
