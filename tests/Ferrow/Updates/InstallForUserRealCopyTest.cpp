// A portable copy of the real program, unpacked in the Download folder of a throw-away home, installs
// itself for that user through the real disk and the desktop's Trash, gets its launcher entry, and is
// started from its new place once the process it waits for has ended.

#include "Ferrow/Updates/AppUpdateModel.h"
#include "Ferrow/Updates/InstallForUser.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

struct Host final : AppUpdateHost {
    int quits = 0;
    bool keepsFerrowUpdated() const override { return true; }
    bool isIdleForAppUpdate() const override { return true; }
    bool isIdleForOwnHandOver() const override { return true; }
    void quitForHandOver() override { ++quits; }
};

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QString read(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(InstallForUserRealCopy, APortableCopyInstallsItselfAndRelaunchesFromThere)
{
    QProcess selfcheck;
    selfcheck.start(QStringLiteral(FERROW_EXECUTABLE), {u"--update-selfcheck"_s});
    ASSERT_TRUE(selfcheck.waitForFinished(30000));
    const QString answer = QString::fromUtf8(selfcheck.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(answer.startsWith(u"ok "_s)) << answer.toStdString();
    const QString version = answer.mid(3);

    QTemporaryDir dir;
    const QString home = dir.filePath(u"home"_s);
    const QString data = home + u"/.local/share"_s;
    const QString runtime = dir.filePath(u"run"_s);
    QDir().mkpath(runtime);
    QFile(runtime).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The desktop's Trash, and the relaunched program's own folders, are this home's; no session bus
    // shares it with another copy of Ferrow that happens to run.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + u"/.config"_s));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home + u"/.local/state"_s));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + u"/.cache"_s));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    const QString portable = home + u"/Downloads/Ferrow"_s;
    write(portable + u"/app-info.json"_s,
          R"({"identifier":"halvane.ferrow","executable":"ferrow","version":")" + version.toUtf8() + "\"}");
    QDir().mkpath(portable + u"/bin"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(FERROW_EXECUTABLE), portable + u"/bin/ferrow"_s));
    QFile(portable + u"/bin/ferrow"_s)
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // As the install target leaves them: the entry names the prefix the package was made for.
    write(portable + u"/share/applications/org.ferrow.Ferrow.desktop"_s,
          "[Desktop Entry]\nType=Application\nName=Ferrow\nExec=/usr/local/bin/ferrow %U\n"
          "Icon=org.ferrow.Ferrow\nTerminal=false\n");
    write(portable + u"/share/icons/hicolor/48x48/apps/org.ferrow.Ferrow.png"_s, "png");

    // The process the relaunch waits for, standing in for this one.
    QProcess old;
    old.start(u"/bin/cat"_s, {});
    ASSERT_TRUE(old.waitForStarted());

    Host host;
    QStringList told;
    std::optional<qint64> relaunched;
    InstallForUser::Parts parts = InstallForUser::live();
    parts.running = portable;
    parts.version = version;
    parts.home = home;
    parts.dataHome = data;
    parts.downloads = home + u"/Downloads"_s;
    parts.temporary = {};
    parts.config = AppUpdateConfig{};
    parts.ask = [] { return InstallForUser::Answer::install; };
    parts.tell = [&](const QString& text) { told.append(text); };
    parts.reveal = [](const QString&) {};
    parts.start = [&](const QString& program, const QStringList& arguments) {
        relaunched = InstallForUser::startDetached(program, arguments);
        return relaunched;
    };
    parts.pid = old.processId();
    InstallForUser offer(host, std::move(parts));

    FerrowTest::JournalCapture journal;
    offer.offer(u"launch"_s);
    EXPECT_EQ(told, QStringList());
    ASSERT_EQ(host.quits, 1);
    ASSERT_TRUE(relaunched.has_value());

    const QString installed = home + u"/.local/opt/Ferrow"_s;
    EXPECT_TRUE(QFileInfo(installed + u"/bin/ferrow"_s).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(home + u"/.local/opt/.moving-Ferrow"_s));
    EXPECT_FALSE(QFileInfo::exists(portable));
    EXPECT_TRUE(QFileInfo::exists(data + u"/Trash/files/Ferrow/app-info.json"_s));
    EXPECT_TRUE(read(data + u"/applications/org.ferrow.Ferrow.desktop"_s)
                    .contains(u"\nExec="_s + installed + u"/bin/ferrow %U\n"_s));
    EXPECT_TRUE(QFileInfo::exists(data + u"/icons/hicolor/48x48/apps/org.ferrow.Ferrow.png"_s));
    const QList<JournalEvent> done = journal.named(u"app.relocate_done"_s);
    ASSERT_EQ(done.size(), 1);
    ASSERT_EQ(done[0].fields.size(), 4);
    EXPECT_EQ(done[0].fields[0].value.text(), u"user_applications"_s);
    EXPECT_FALSE(done[0].fields[1].value.toBool());
    EXPECT_TRUE(done[0].fields[2].value.toBool());

    // Started only once the old process is gone, and from the new place.
    const QString exe = u"/proc/"_s + QString::number(*relaunched) + u"/exe"_s;
    const QString program = QFileInfo(installed + u"/bin/ferrow"_s).canonicalFilePath();
    EXPECT_NE(QFileInfo(exe).symLinkTarget(), program);
    old.closeWriteChannel();
    ASSERT_TRUE(old.waitForFinished());
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(exe).symLinkTarget(), program, 30000);
    ::kill(pid_t(*relaunched), SIGKILL);
}
