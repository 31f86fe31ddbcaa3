/*
 * Builds models from ready-made sample data and from the production wiring, and checks what each
 * of them sets up around the settings. The samples show how installs, remotes and accounts are
 * filled, and how the service is derived from the settings each time it is asked for. The
 * production models are built without being started, and they show the links that samples do not
 * need: the journal writer's switch and the network watch. The journal is shared by the whole
 * process, so the test that installs a writer also takes it out again.
 */
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/PrivateFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

TEST(AppModel, SamplesFillTheModelWithoutRunningAnything)
{
    // An empty store has no configuration path, so the sample has to supply its own, checked
    // below.
    auto store = std::make_shared<MemoryStore>();
    auto own = AppModel::sample(store, {.withoutRemotes = true, .ownCopy = true});
    EXPECT_EQ(own->phase(), AppModel::Phase::ready);
    EXPECT_EQ(own->installs().size(), 3);
    EXPECT_EQ(own->install()->origin, RcloneKit::RcloneInstall::Origin::ferrow);
    EXPECT_TRUE(own->remotes().isEmpty());
    EXPECT_EQ(own->facts().size(), 7);
    EXPECT_EQ(own->settings().configPath(), AppModel::sampleConfigPath());
    // The path must lead to a real file even though nothing is run.
    EXPECT_TRUE(QFile::exists(AppModel::sampleConfigPath()));
    // Never a fixed name in the shared temporary folder, where someone else could have put it.
    ASSERT_TRUE(RcloneKit::PrivateFolder::runtime());
    EXPECT_EQ(QFileInfo(AppModel::sampleConfigPath()).path(), *RcloneKit::PrivateFolder::runtime());
    QFile written(AppModel::sampleConfigPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("# Ferrow's sample configuration: no remotes, on purpose\n"));

    // The flag is shared by both loops, and the second can only set it to true. The check between
    // them therefore matters: it proves the flag is still false when the full sample is searched.
    bool studio = false;
    for (const auto& group : own->serviceGroups())
        for (const auto& account : group.accounts)
            if (account.label == QStringLiteral("studio@example.com"))
                studio = true;
    EXPECT_FALSE(studio) << "no remotes in this sample";
    auto full = AppModel::sample(std::make_shared<MemoryStore>());
    for (const auto& group : full->serviceGroups())
        for (const auto& account : group.accounts)
            if (account.label == QStringLiteral("studio@example.com")) {
                studio = true;
                // Several remotes of one account are grouped under a single entry instead of being
                // listed as three accounts.
                EXPECT_EQ(account.remotes.size(), 3);
            }
    EXPECT_TRUE(studio);

    // A path that is already stored wins over the sample's own file.
    auto kept = std::make_shared<MemoryStore>(
        QVariantHash{{QStringLiteral("configPath"), QStringLiteral("/x.conf")}});
    EXPECT_EQ(AppModel::sample(kept, {.withoutRclone = true})->settings().configPath(),
              QStringLiteral("/x.conf"));
}

TEST(AppModel, TheServiceFollowsTheInstallAndTheSettings)
{
    // The empty path stored here is replaced when the sample is built, while the one set later
    // through the settings is taken as it is, so the same empty value gives two results in this
    // test.
    auto store = std::make_shared<MemoryStore>(
        QVariantHash{{QStringLiteral("configPath"), QString()},
                     {QStringLiteral("rcloneOptions"), QStringLiteral("--fast-list -v")},
                     {QStringLiteral("transfers"), 16}});
    auto model = AppModel::sample(store);
    ASSERT_TRUE(model->service());
    EXPECT_EQ(model->service()->settings().configPath, AppModel::sampleConfigPath());
    model->settings().setConfigPath(QString());
    EXPECT_FALSE(model->service()->settings().configPath) << "an empty path means rclone's own default";
    // The stored line is split into separate words, as rclone must receive them.
    EXPECT_EQ(model->service()->settings().extraFlags,
              (QStringList{QStringLiteral("--fast-list"), QStringLiteral("-v")}));
    // The stored 16 does not reach the base service, which stays at 4.
    EXPECT_EQ(model->service()->settings().transfers, 4);
    // A stored line that would break or open every run reaches no run, whoever stored it.
    model->settings().setUploadOptions(u"--no-traverse --rc"_s);
    // One refused option drops the whole line: --no-traverse goes along with --rc.
    EXPECT_EQ(model->service()->settings().uploadFlags, QStringList());
}

// The production wiring hands the detailed-log setting to whichever journal writer is installed.
TEST(AppModel, TheDetailedLogSwitchReachesTheJournalWriter)
{
    // The switch must also be usable before this test has installed its writer.
    AppModel::live(false)->settings().setDetailedLog(false);
    QTemporaryDir dir;
    auto writer = std::make_shared<RcloneKit::JournalWriter>(dir.filePath(QStringLiteral("logs")),
                                                             RcloneKit::JournalWriter::Limits(), true);
    RcloneKit::Journal::install(writer);
    auto model = AppModel::live(false);
    AppSettings& settings = model->settings();
    settings.setDetailedLog(false);
    EXPECT_FALSE(writer->detailed());
    // The setting is stored as well as handed on, as the integer 0 for off.
    EXPECT_EQ(settings.store().integer(QStringLiteral("detailedLog")), 0);
    settings.setDetailedLog(true);
    EXPECT_TRUE(writer->detailed());
    // Without this, later tests in the same process would go on writing to a folder that is
    // deleted when this test ends.
    RcloneKit::Journal::uninstall();
}

// Only the production wiring watches the network; pictures and samples have no watch.
TEST(AppModel, TheProductionWiringStartsTheOneNetworkWatch)
{
    // The watch exists as soon as the production model is built, with no call to start().
    auto model = AppModel::live(false);
    ASSERT_NE(model->networkWatch(), nullptr);
    EXPECT_EQ(AppModel::sample(std::make_shared<MemoryStore>())->networkWatch(), nullptr);
}
