#include "Ferrow/Services/Desktop.h"
#include "support/FakePrograms.h"
#include "support/PrivateBus.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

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

// A desktop with neither a file manager on the bus nor xdg-open cannot open or show anything; the
// notice says which is missing and the full path of what it could not open or show, once a click, and
// is told only while its owner lives.
TEST(SystemDesktop, SaysWhatIsMissingWhenNothingCanOpenOrShow)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    FakePrograms bare(true);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("report.txt"));
    touch(file);
    const QString gone = dir.filePath(QStringLiteral("gone.txt"));

    QStringList said;
    QStringList where;
    auto owner = std::make_unique<QObject>();
    SystemDesktop::setNotice(owner.get(), [&](const QString& sentence, const QString& path) {
        said.append(sentence);
        where.append(path);
    });
    SystemDesktop noBus(QDBusConnection(QStringLiteral("no bus")));
    SystemDesktop noManager(bus.connect());
    struct Row {
        const char* what;
        std::function<void()> act;
        QString sentence;
        QString path;
    };
    const Row rows[] = {
        {"open a file", [&] { noBus.open(file); }, SystemDesktop::noOpenerSentence(), file},
        {"open what is gone", [&] { noBus.open(gone); }, SystemDesktop::noFileManagerSentence(), gone},
        {"show without a bus", [&] { noBus.reveal(file); }, SystemDesktop::noFileManagerSentence(), file},
        {"show without a file manager", [&] { noManager.reveal(file); },
         SystemDesktop::noFileManagerSentence(), file},
        {"show several",
         [&] {
             noManager.revealAll({file, gone});
         },
         SystemDesktop::noFileManagerSentence(), file},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        said.clear();
        where.clear();
        row.act();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, 5000));
        QTest::qWait(20);
        EXPECT_EQ(said, QStringList{row.sentence});
        EXPECT_EQ(where, QStringList{QFileInfo(row.path).absoluteFilePath()});
    }
    EXPECT_TRUE(SystemDesktop::noOpenerSentence().startsWith(QStringLiteral("Ferrow found no ")));
    EXPECT_TRUE(SystemDesktop::noFileManagerSentence().startsWith(QStringLiteral("Ferrow found no ")));

    // Another owner's clearing leaves the notice; once its owner is gone nothing is said.
    QObject other;
    SystemDesktop::clearNotice(&other);
    said.clear();
    noBus.open(file);
    EXPECT_EQ(said.size(), 1);
    owner.reset();
    said.clear();
    noBus.open(file);
    EXPECT_TRUE(said.isEmpty());
}
