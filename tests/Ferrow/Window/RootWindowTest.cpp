#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "support/Fixtures.h"
#include "support/TempRcloneConfig.h"

#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;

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
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.findChild<QInputDialog*>(QStringLiteral("passwordSheet")); }, 20000));
    auto* sheet = window.findChild<QInputDialog*>(QStringLiteral("passwordSheet"));
    EXPECT_EQ(sheet->textEchoMode(), QLineEdit::Password);
    EXPECT_TRUE(sheet->labelText().contains(QStringLiteral("encrypted")));

    sheet->setTextValue(QStringLiteral("wrong"));
    sheet->accept();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return model.passwordPrompt() == AppModel::PasswordPrompt::wrong; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto* again = window.findChild<QInputDialog*>(QStringLiteral("passwordSheet"));
            return again && again->isVisible() && again->labelText().contains(QStringLiteral("did not open"));
        },
        5000));
    sheet = window.findChild<QInputDialog*>(QStringLiteral("passwordSheet"));
    sheet->setTextValue(QStringLiteral("ferrow-test-pass"));
    sheet->accept();
    auto* list = window.findChild<QListWidget*>(QStringLiteral("remoteList"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1; }, 20000));
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("local")));
    EXPECT_FALSE(model.isLocked());
}
