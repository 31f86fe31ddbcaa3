#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Util/PrivateFolder.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    auto model = AppModel::sample(false, false, std::make_shared<MemoryStore>(), false);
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

    auto none = AppModel::sample(true, false, std::make_shared<MemoryStore>(), false);
    RootWindow empty(*none, delegate);
    EXPECT_EQ(empty.phaseText(), QStringLiteral("rclone was not found on this computer."));
    EXPECT_EQ(empty.findChild<QListWidget*>(QStringLiteral("remoteList"))->count(), 0);
}

TEST(AppModel, SamplesFillTheModelWithoutRunningAnything)
{
    auto store = std::make_shared<MemoryStore>();
    auto own = AppModel::sample(false, true, store, true);
    EXPECT_EQ(own->phase(), AppModel::Phase::ready);
    EXPECT_EQ(own->installs().size(), 3);
    EXPECT_EQ(own->install()->origin, RcloneKit::RcloneInstall::Origin::ferrow);
    EXPECT_TRUE(own->remotes().isEmpty());
    EXPECT_EQ(own->facts().size(), 7);
    EXPECT_EQ(own->settings().configPath(), AppModel::sampleConfigPath());
    EXPECT_TRUE(QFile::exists(AppModel::sampleConfigPath()));
    // Never a fixed name in the shared temporary folder, where someone else could have put it.
    ASSERT_TRUE(RcloneKit::PrivateFolder::runtime());
    EXPECT_EQ(QFileInfo(AppModel::sampleConfigPath()).path(), *RcloneKit::PrivateFolder::runtime());
    QFile written(AppModel::sampleConfigPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("# Ferrow's sample configuration: no remotes, on purpose\n"));

    bool studio = false;
    for (const auto& group : own->serviceGroups())
        for (const auto& account : group.accounts)
            if (account.label == QStringLiteral("studio@example.com"))
                studio = true;
    EXPECT_FALSE(studio) << "no remotes in this sample";
    auto full = AppModel::sample(false, false, std::make_shared<MemoryStore>(), false);
    for (const auto& group : full->serviceGroups())
        for (const auto& account : group.accounts)
            if (account.label == QStringLiteral("studio@example.com")) {
                studio = true;
                EXPECT_EQ(account.remotes.size(), 3);
            }
    EXPECT_TRUE(studio);

    auto kept = std::make_shared<MemoryStore>(
        QVariantHash{{QStringLiteral("configPath"), QStringLiteral("/x.conf")}});
    EXPECT_EQ(AppModel::sample(true, false, kept, false)->settings().configPath(), QStringLiteral("/x.conf"));
}

TEST(AppModel, TheServiceFollowsTheInstallAndTheSettings)
{
    auto store = std::make_shared<MemoryStore>(
        QVariantHash{{QStringLiteral("configPath"), QString()},
                     {QStringLiteral("rcloneOptions"), QStringLiteral("--fast-list -v")},
                     {QStringLiteral("transfers"), 16}});
    auto model = AppModel::sample(false, false, store, false);
    ASSERT_TRUE(model->service());
    EXPECT_EQ(model->service()->settings().configPath, AppModel::sampleConfigPath());
    model->settings().setConfigPath(QString());
    EXPECT_FALSE(model->service()->settings().configPath) << "an empty path means rclone's own default";
    EXPECT_EQ(model->service()->settings().extraFlags,
              (QStringList{QStringLiteral("--fast-list"), QStringLiteral("-v")}));
    EXPECT_EQ(model->service()->settings().transfers, 4);
}

TEST(RootWindow, ALockedConfigurationOpensThePasswordSheet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rclone.conf"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(FERROW_FIXTURES_DIR "/rclone/encrypted-rclone.conf"), path));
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
