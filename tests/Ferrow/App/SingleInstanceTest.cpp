#include "Ferrow/App/SingleInstance.h"
#include "Ferrow/App/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;

TEST(SingleInstance, ASecondStartHandsOverToTheFirst)
{
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), SingleInstance::Claim::handedOver);
    EXPECT_TRUE(raised.count() == 1 || raised.wait(2000));
    EXPECT_EQ(raised.count(), 1);
}

TEST(SingleInstance, TheLockOfAFerrowThatIsGoneIsTakenOver)
{
    QTemporaryDir dir;
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 pid = gone.processId() ? gone.processId() : 999999;
    QFile lock(QDir(dir.path()).filePath(QStringLiteral("ferrow.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + "\nferrow\n" + QHostInfo::localHostName().toUtf8() + "\n");
    lock.close();
    QFile socket(QDir(dir.path()).filePath(QStringLiteral("ferrow.socket")));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();

    SingleInstance next(dir.path());
    EXPECT_EQ(next.claim(), SingleInstance::Claim::first);
    SingleInstance after(dir.path());
    EXPECT_EQ(after.claim(), SingleInstance::Claim::handedOver) << "the left-over socket file was replaced";
}

TEST(SingleInstance, AHolderThatDoesNotAnswerIsReportedAfterTheLimit)
{
    QTemporaryDir dir;
    QFile lock(QDir(dir.path()).filePath(QStringLiteral("ferrow.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // This very process holds the lock but listens nowhere.
    lock.write(QByteArray::number(QCoreApplication::applicationPid()) + "\n" +
               QCoreApplication::applicationName().toUtf8() + "\n" + QHostInfo::localHostName().toUtf8() +
               "\n");
    lock.close();
    SingleInstance late(dir.path());
    EXPECT_EQ(late.claim(std::chrono::milliseconds(300)), SingleInstance::Claim::unreachable);
}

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
