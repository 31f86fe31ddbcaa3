#include "Ferrow/Launch/SingleInstance.h"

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
