#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Settings/QSettingsStore.h"
#include "support/Fixtures.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;

namespace {

// The password sheet on screen; one that was answered lingers hidden until it is deleted.
QInputDialog* openSheet(const QWidget& window)
{
    for (auto* sheet : window.findChildren<QInputDialog*>(QStringLiteral("passwordSheet")))
        if (sheet->isVisible())
            return sheet;
    return nullptr;
}

} // namespace

TEST(RootWindow, ShowsTheLaunchAndTheRemotesAndDraws)
{
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    AppDelegate delegate;
    RootWindow window(*model, delegate);
    EXPECT_EQ(window.size(), QSize(1560, 900));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ferrow"));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("launchPhase"))->text(),
              QStringLiteral("rclone 1.75.1 (/home/linuxbrew/.linuxbrew/bin/rclone)"));
    EXPECT_EQ(window.findChild<QListWidget*>(QStringLiteral("remoteList"))->count(), 8);
    const QImage picture = window.grab().toImage();
    ASSERT_FALSE(picture.isNull());
    QTemporaryDir dir;
    EXPECT_TRUE(picture.save(dir.filePath(QStringLiteral("root-window.png"))));

    auto none = AppModel::sample(std::make_shared<MemoryStore>(), {.withoutRclone = true});
    RootWindow empty(*none, delegate);
    EXPECT_EQ(empty.phaseText(), QStringLiteral("rclone was not found on this computer."));
    EXPECT_EQ(empty.findChild<QListWidget*>(QStringLiteral("remoteList"))->count(), 0);
}

TEST(RootWindow, ALockedConfigurationOpensThePasswordSheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rclone.conf"));
    ASSERT_TRUE(QFile::copy(FerrowTest::Fixtures::path("rclone/encrypted-rclone.conf"), path));
    auto store = std::make_shared<MemoryStore>(QVariantHash{{QStringLiteral("configPath"), path}});
    AppModel::Options options;
    options.candidates = QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()};
    AppModel model(std::make_unique<AppSettings>(store), std::nullopt, options);
    AppDelegate delegate;
    RootWindow window(model, delegate);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return openSheet(window) != nullptr; }, 20000));
    auto* sheet = openSheet(window);
    EXPECT_EQ(sheet->textEchoMode(), QLineEdit::Password);
    EXPECT_TRUE(sheet->labelText().contains(QStringLiteral("encrypted")));

    sheet->setTextValue(QStringLiteral("wrong"));
    sheet->accept();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model.passwordPrompt() == AppModel::PasswordPrompt::wrong; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* again = openSheet(window);
            return again && again->labelText().contains(QStringLiteral("did not open"));
        },
        5000));
    sheet = openSheet(window);
    sheet->setTextValue(QStringLiteral("ferrow-test-pass"));
    sheet->accept();
    auto* list = window.findChild<QListWidget*>(QStringLiteral("remoteList"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1; }, 20000));
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("local")));
    EXPECT_FALSE(model.isLocked());
}

// A sheet put away unanswered must leave a way to unlock: it is not forced open again, and the
// button opens it.
TEST(RootWindow, ACancelledPasswordSheetLeavesTheButtonToUnlock)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rclone.conf"));
    ASSERT_TRUE(QFile::copy(FerrowTest::Fixtures::path("rclone/encrypted-rclone.conf"), path));
    auto store = std::make_shared<MemoryStore>(QVariantHash{{QStringLiteral("configPath"), path}});
    AppModel::Options options;
    options.candidates = QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()};
    AppModel model(std::make_unique<AppSettings>(store), std::nullopt, options);
    AppDelegate delegate;
    RootWindow window(model, delegate);
    window.show();
    auto* button = window.findChild<QPushButton*>(QStringLiteral("unlock"));
    ASSERT_TRUE(button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return openSheet(window) != nullptr; }, 20000));
    EXPECT_FALSE(button->isVisibleTo(&window)) << "the sheet itself is the way while it is open";

    openSheet(window)->reject();
    QTest::qWait(50);
    EXPECT_FALSE(openSheet(window)) << "not forced open again";
    EXPECT_TRUE(model.isLocked());
    EXPECT_TRUE(button->isVisibleTo(&window));
    EXPECT_EQ(button->text(), QStringLiteral("Enter Password…"));

    button->click();
    ASSERT_TRUE(openSheet(window));
    EXPECT_FALSE(button->isVisibleTo(&window));
    openSheet(window)->setTextValue(QStringLiteral("ferrow-test-pass"));
    openSheet(window)->accept();
    auto* list = window.findChild<QListWidget*>(QStringLiteral("remoteList"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1; }, 20000));
    EXPECT_FALSE(model.isLocked());
    EXPECT_FALSE(button->isVisibleTo(&window));
}

// The user is told which remotes are not offered and why.
TEST(RootWindow, SaysWhichRemotesAreNotOffered)
{
    FerrowTest::TempRcloneConfig config;
    config.addRemote(QStringLiteral("a:b"), QStringLiteral("local"));
    auto store =
        std::make_shared<MemoryStore>(QVariantHash{{QStringLiteral("configPath"), config.configPath()}});
    AppModel::Options options;
    options.candidates = QStringList{FerrowTest::TempRcloneConfig::rcloneProgram()};
    AppModel model(std::make_unique<AppSettings>(store), std::nullopt, options);
    AppDelegate delegate;
    RootWindow window(model, delegate);
    auto* leftOut = window.findChild<QLabel*>(QStringLiteral("remotesLeftOut"));
    ASSERT_TRUE(leftOut);
    EXPECT_FALSE(leftOut->isVisibleTo(&window));
    window.show();
    auto* list = window.findChild<QListWidget*>(QStringLiteral("remoteList"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 2; }, 20000));
    EXPECT_TRUE(leftOut->isVisibleTo(&window));
    EXPECT_EQ(leftOut->text(),
              QStringLiteral("The remote \"a:b\" is not offered: rclone cannot reach a remote whose "
                             "name holds \":\" or \",\". Rename it in rclone's configuration to "
                             "use it here."));
    QTemporaryDir dir;
    EXPECT_TRUE(window.grab().save(dir.filePath(QStringLiteral("left-out.png"))));
}

// A settings file that cannot be read is said once, in one line of the window.
TEST(RootWindow, SaysWhenTheSettingsFileCannotBeRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ferrow.json"));
    ASSERT_TRUE(QDir().mkpath(file));
    AppModel model(std::make_unique<AppSettings>(std::make_shared<QSettingsStore>(file)), std::nullopt,
                   AppModel::Options{.candidates = QStringList()});
    AppDelegate delegate;
    RootWindow window(model, delegate);
    auto* problem = window.findChild<QLabel*>(QStringLiteral("settingsProblem"));
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->isVisibleTo(&window));
    EXPECT_EQ(problem->text(), QStringLiteral("Ferrow could not read its settings file (") + file +
                                   QStringLiteral("), so it uses the standard settings for now. Changes made "
                                                  "now may not be kept."));

    auto fine = AppModel::sample(std::make_shared<MemoryStore>());
    RootWindow plain(*fine, delegate);
    EXPECT_FALSE(plain.findChild<QLabel*>(QStringLiteral("settingsProblem"))->isVisibleTo(&plain));
}
