#include "Ferrow/Services/Desktop.h"
#include "support/FakePrograms.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using namespace Ferrow;
using FerrowTest::FakePrograms;
using FerrowTest::FakeService;
using FerrowTest::PrivateBus;

namespace {

QString url(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

// Opening hands xdg-open one file URL, whatever the name holds: a name that starts with "-" cannot
// become an option of it, and a line break or a space arrives encoded.
TEST(SystemDesktop, OpensWhatExistsThroughXdgOpenAsOneFileUrl)
{
    FakePrograms programs;
    programs.addRecorder(QStringLiteral("xdg-open"));
    QTemporaryDir dir;
    const QString names[] = {QStringLiteral("report.txt"), QStringLiteral("-rf"), QStringLiteral("two words"),
                             QStringLiteral("line\nbreak"), QStringLiteral("a folder")};
    SystemDesktop desktop(QDBusConnection(QStringLiteral("no bus")));
    int expected = 0;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (name == QStringLiteral("a folder"))
            ASSERT_TRUE(QDir().mkpath(path));
        else
            touch(path);
        desktop.open(path);
        ++expected;
        ASSERT_TRUE(programs.waitForRuns(QStringLiteral("xdg-open"), expected)) << name.toStdString();
        EXPECT_EQ(programs.runs(QStringLiteral("xdg-open")).constLast(), QStringList{url(path)})
            << name.toStdString();
    }
    EXPECT_FALSE(url(dir.filePath(QStringLiteral("line\nbreak"))).contains(u'\n'));
}

// Showing an item asks the session's file manager to select it; a path that is gone is shown, not
// opened; without a file manager on the bus, or without a bus, the folder that holds it opens.
TEST(SystemDesktop, RevealsThroughTheFileManagerElseOpensTheFolder)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    FakePrograms programs;
    programs.addRecorder(QStringLiteral("xdg-open"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("it's here.txt"));
    touch(file);
    const QString gone = dir.filePath(QStringLiteral("gone/missing.txt"));

    {
        FakeService manager(bus.connect(), QStringLiteral("org.freedesktop.FileManager1"),
                            QStringLiteral("/org/freedesktop/FileManager1"));
        SystemDesktop desktop(bus.connect());
        desktop.reveal(file);
        desktop.open(gone);
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.calls().size() == 2; }, 5000));
        const auto calls = manager.calls();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(calls[i].interface, QStringLiteral("org.freedesktop.FileManager1"));
            EXPECT_EQ(calls[i].member, QStringLiteral("ShowItems"));
            ASSERT_EQ(calls[i].arguments.size(), 2);
            EXPECT_EQ(calls[i].arguments[1].toString(), QString());
        }
        EXPECT_EQ(calls[0].arguments[0].toStringList(), QStringList{url(file)});
        EXPECT_EQ(calls[1].arguments[0].toStringList(), QStringList{url(gone)});
        QTest::qWait(50);
        EXPECT_TRUE(programs.runs(QStringLiteral("xdg-open")).isEmpty()) << "the file manager answered";
    }

    SystemDesktop withoutManager(bus.connect());
    withoutManager.reveal(file);
    ASSERT_TRUE(programs.waitForRuns(QStringLiteral("xdg-open"), 1));
    EXPECT_EQ(programs.runs(QStringLiteral("xdg-open")).constLast(), QStringList{url(dir.path())});

    SystemDesktop withoutBus(QDBusConnection(QStringLiteral("no bus")));
    withoutBus.open(gone);
    ASSERT_TRUE(programs.waitForRuns(QStringLiteral("xdg-open"), 2));
    EXPECT_EQ(programs.runs(QStringLiteral("xdg-open")).constLast(),
              QStringList{url(dir.filePath(QStringLiteral("gone")))});
}
