#include "Ferrow/Launch/SingleInstance.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;

namespace {

// A lock file as QLockFile writes it, for a process that is gone.
void writeGoneLock(const QString& folder, const QByteArray& host)
{
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 pid = gone.processId() ? gone.processId() : 999999;
    QFile lock(QDir(folder).filePath(QStringLiteral("ferrow.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + "\nferrow\n" + host + "\n");
}

// A session bus of the test's own, never the desktop's.
class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted() && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString& name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    bool isUp() const { return !m_address.isEmpty(); }
    // A connection of its own, as another process would have.
    QDBusConnection connect(const QString& name)
    {
        m_names.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace

// Also from a data folder too deep for a socket address (a long home folder or XDG_DATA_HOME).
TEST(SingleInstance, ASecondStartHandsOverToTheFirst)
{
    QTemporaryDir dir;
    const QString deep = dir.path() + QStringLiteral("/") + QString(60, QLatin1Char('d')) +
                         QStringLiteral("/") + QString(60, QLatin1Char('e'));
    ASSERT_TRUE(QDir().mkpath(deep));
    for (const QString& folder : {dir.path(), deep}) {
        SingleInstance first(folder, std::nullopt);
        ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
        EXPECT_TRUE(first.holdsLock());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        SingleInstance second(folder, std::nullopt);
        EXPECT_EQ(second.claim(), SingleInstance::Claim::handedOver) << folder.size();
        EXPECT_TRUE(raised.count() == 1 || raised.wait(2000));
        EXPECT_EQ(raised.count(), 1);
        // The socket lies in the folder itself, beside the lock.
        EXPECT_TRUE(QFileInfo(first.socketPath()).exists()) << folder.size();
    }
}

// A lock is taken over when its process is gone, whether it names this host or another: Qt alone
// would keep a lock that names another host for ever.
TEST(SingleInstance, TheLockOfAFerrowThatIsGoneIsTakenOverWhateverItsHost)
{
    for (const QByteArray& host : {QHostInfo::localHostName().toUtf8(), QByteArray("another-machine")}) {
        QTemporaryDir dir;
        writeGoneLock(dir.path(), host);
        QFile socket(QDir(dir.path()).filePath(QStringLiteral("ferrow.socket")));
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
        socket.close();

        SingleInstance next(dir.path(), std::nullopt);
        EXPECT_EQ(next.claim(std::chrono::milliseconds(300)), SingleInstance::Claim::first)
            << host.toStdString();
        SingleInstance after(dir.path(), std::nullopt);
        EXPECT_EQ(after.claim(), SingleInstance::Claim::handedOver)
            << "the left-over socket file was replaced";
    }
}

TEST(SingleInstance, AHolderThatDoesNotAnswerIsReportedAfterTheLimit)
{
    QTemporaryDir dir;
    // This very process holds the lock, as a living Ferrow does, but listens nowhere.
    QLockFile lock(QDir(dir.path()).filePath(QStringLiteral("ferrow.lock")));
    ASSERT_TRUE(lock.tryLock(0));
    SingleInstance late(dir.path(), std::nullopt);
    EXPECT_EQ(late.claim(std::chrono::milliseconds(300)), SingleInstance::Claim::unreachable);
    EXPECT_TRUE(QFileInfo(lock.fileName()).isFile()) << "a living holder's lock stays";
}

// Starts of one user agree on both guards: one in the same session meets the bus name even where its
// data folder differs, one without a bus meets the lock of the data folder.
TEST(SingleInstance, TheBusNameAndTheLockGuardTogether)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isUp()) << "dbus-daemon did not start";
    QTemporaryDir data;
    QTemporaryDir elsewhere;
    SingleInstance first(data.path(), bus.connect(QStringLiteral("first")));
    ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
    EXPECT_TRUE(first.holdsBusName());
    EXPECT_TRUE(first.holdsLock());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance sameSession(elsewhere.path(), bus.connect(QStringLiteral("second")));
    EXPECT_EQ(sameSession.claim(), SingleInstance::Claim::handedOver);
    EXPECT_FALSE(sameSession.holdsLock());
    EXPECT_TRUE(raised.count() == 1 || raised.wait(2000));

    SingleInstance noBus(data.path(), std::nullopt);
    EXPECT_EQ(noBus.claim(), SingleInstance::Claim::handedOver);
    EXPECT_TRUE(raised.count() == 2 || raised.wait(2000));

    // A start on another bus (another login) finds the lock, and leaves that bus's name free again.
    PrivateBus other;
    ASSERT_TRUE(other.isUp());
    {
        SingleInstance otherLogin(data.path(), other.connect(QStringLiteral("third")));
        EXPECT_EQ(otherLogin.claim(), SingleInstance::Claim::handedOver);
        EXPECT_FALSE(otherLogin.holdsBusName());
    }
    EXPECT_TRUE(raised.count() == 3 || raised.wait(2000));
    SingleInstance afterwards(elsewhere.path(), other.connect(QStringLiteral("fourth")));
    EXPECT_EQ(afterwards.claim(), SingleInstance::Claim::first);
    EXPECT_TRUE(afterwards.holdsBusName());
}
