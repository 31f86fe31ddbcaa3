// The old half of a hand-over against the real program: the staged copy is Ferrow itself, which
// answers its self-check and starts its own half, waiting for this process to end.

#include "Ferrow/Updates/AppUpdateSettings.h"
#include "RcloneKit/Updates/App/AppHandOver.h"
#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/StagedCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

void writeInfo(const QString& install, const QString& version)
{
    QDir().mkpath(install + u"/bin"_s);
    QFile info(install + u"/app-info.json"_s);
    info.open(QIODevice::WriteOnly);
    info.write(R"({"identifier":"halvane.ferrow","executable":"ferrow","version":")" + version.toUtf8() +
               "\"}");
}

} // namespace

TEST(HandOverRealCopy, TheStagedProgramProvesItselfAndTakesOver)
{
    QProcess selfcheck;
    selfcheck.start(QStringLiteral(FERROW_EXECUTABLE), {u"--update-selfcheck"_s});
    ASSERT_TRUE(selfcheck.waitForFinished(30000));
    const QString answer = QString::fromUtf8(selfcheck.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(answer.startsWith(u"ok "_s)) << answer.toStdString();
    const QString version = answer.mid(3);

    QTemporaryDir dir;
    const QString data = dir.filePath(u"data"_s);
    // The new copy finds the App Update folder where this test keeps it.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const AppUpdateConfig config;
    const QString install = dir.filePath(u"Ferrow"_s);
    writeInfo(install, u"0.0.1"_s);
    const AppUpdateFolders folders = AppUpdateFolders::standard(data, install, config);
    const QString staged = folders.stagedApp(config);
    writeInfo(staged, version);
    ASSERT_TRUE(QFile::copy(QStringLiteral(FERROW_EXECUTABLE), staged + u"/bin/ferrow"_s));
    QFile(staged + u"/bin/ferrow"_s).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(FerrowTest::markStaged(folders, config, version));

    EXPECT_EQ(
        FerrowTest::runTask(AppHandOver::start(*AppVersion::from(version), install, config, folders, {})),
        AppHandOver::Result::handedOver());
    EXPECT_EQ(folders.tried()->text(), version);

    // The new copy notes that it takes this process's place, then waits for this process to end.
    const auto log = [&] {
        QFile file(folders.logFile());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    };
    const QString expected = u"finish: "_s + QFileInfo(staged).canonicalFilePath() + u" ("_s + version +
                             u") takes the place of "_s + install + u" (process "_s +
                             QString::number(QCoreApplication::applicationPid()) + u")"_s;
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(expected), 30000);
    EXPECT_TRUE(log().contains(u"handing over to version "_s + version));
    // Its number is in its own note; it is ours to end, since it waits for us.
    for (const QString& line : log().split(u'\n'))
        if (line.contains(u"] finish: "_s))
            ::kill(pid_t(line.section(u'[', 1).section(u']', 0, 0).toLongLong()), SIGKILL);
    qunsetenv("XDG_DATA_HOME");
}
