#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;

TEST(PrivateFolder, RefusesAFolderOthersCanReachOrALink)
{
    QTemporaryDir dir;
    const QString made = dir.filePath(QStringLiteral("made"));
    EXPECT_TRUE(PrivateFolder::ensurePrivate(made));
    EXPECT_EQ(QFile::permissions(made) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString open = dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(open));
    QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
    EXPECT_FALSE(PrivateFolder::ensurePrivate(open));

    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(made, link));
    EXPECT_FALSE(PrivateFolder::ensurePrivate(link));

    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime + QStringLiteral("/Ferrow")));
    QFile::setPermissions(runtime + QStringLiteral("/Ferrow"), QFile::permissions(open));
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    const auto passedOver = PrivateFolder::runtime();
    QFile::setPermissions(runtime + QStringLiteral("/Ferrow"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto taken = PrivateFolder::runtime();
    qunsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(passedOver && taken);
    EXPECT_NE(*passedOver, runtime + QStringLiteral("/Ferrow")) << "a folder open to others is passed over";
    EXPECT_EQ(*taken, runtime + QStringLiteral("/Ferrow"));
}
