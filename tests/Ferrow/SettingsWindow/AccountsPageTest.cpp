// The Accounts page: detection and the daily limit edit their settings, Clear counts empties the meter
// of every account, and the configuration file's line, dialog and Default follow the chosen file, the
// one rclone reported and rclone's own, reloading the remotes each time one is taken.

#include "Ferrow/SettingsWindow/AccountsPage.h"
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Counter.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "SettingsFixture.h"
#include "SettingsModels.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/RunTask.h"
#include "support/TempRcloneConfig.h"

#include <QLineEdit>
#include <QTest>

using namespace Ferrow;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

SettingsWindow::Options accounts()
{
    return onLargeScreen(SettingsTab::accounts);
}

// RCLONE_CONFIG for the test's life: what rclone reads when no file is named on its command line.
class OwnConfig {
public:
    explicit OwnConfig(const QString& path)
        : m_before(qgetenv("RCLONE_CONFIG")), m_had(qEnvironmentVariableIsSet("RCLONE_CONFIG"))
    {
        qputenv("RCLONE_CONFIG", QFile::encodeName(path));
    }
    ~OwnConfig()
    {
        if (m_had)
            qputenv("RCLONE_CONFIG", m_before);
        else
            qunsetenv("RCLONE_CONFIG");
    }
    OwnConfig(const OwnConfig&) = delete;
    OwnConfig& operator=(const OwnConfig&) = delete;

private:
    QByteArray m_before;
    bool m_had;
};

} // namespace

TEST(AccountsPage, DetectionAndTheDailyLimitEditTheirSettings)
{
    SettingsEnv w;
    RecordingHost host;
    SettingsWindow window(w.env, host, accounts());
    window.show();
    AccountsPage& page = *window.accountsPage();
    AppSettings& s = host.settings();
    // The Google client's section joins the page with the own client.
    EXPECT_EQ(headings(page.sections()),
              (QStringList{u"Accounts"_s, u"Daily upload limit"_s, u"Configuration file"_s, u"Log"_s}));

    EXPECT_TRUE(page.detectToggle()->value());
    page.detectToggle()->click();
    EXPECT_FALSE(s.detectAccounts());
    EXPECT_TRUE(host.calls.contains(u"applyDetectSwitch"_s)) << "detection stops at once";
    s.setDetectAccounts(true);
    EXPECT_TRUE(page.detectToggle()->value());

    Counter& limit = *page.limitCounter();
    EXPECT_EQ(limit.value(), 750);
    limit.moreButton()->click();
    EXPECT_EQ(s.driveDailyLimitGB(), 800);
    // A typed figure is brought into 100 to 5000; the buttons stop at the ends.
    struct Typed {
        QString text;
        int stored;
        bool fewer;
        bool more;
    };
    for (const Typed& row : {Typed{u"20"_s, 100, false, true}, Typed{u"99999"_s, 5000, true, false},
                             Typed{u"4975"_s, 4975, true, true}}) {
        limit.entry()->setText(row.text);
        limit.commit();
        EXPECT_EQ(s.driveDailyLimitGB(), row.stored) << row.text.toStdString();
        EXPECT_EQ(limit.fewerButton()->isOn(), row.fewer) << row.text.toStdString();
        EXPECT_EQ(limit.moreButton()->isOn(), row.more) << row.text.toStdString();
    }
    limit.moreButton()->click();
    EXPECT_EQ(s.driveDailyLimitGB(), 5000) << "one step from 4975 stops at the top";
    s.setDriveDailyLimitGB(900);
    EXPECT_EQ(limit.typed(), u"900"_s);

    page.clearButton()->click();
    EXPECT_EQ(host.calls.count(u"clearDailyCounts"_s), 1);
}

// The line names the chosen file, else the one rclone reported, else rclone's own; the dialog opens
// there; a file taken reloads the remotes, a cancelled dialog changes nothing, and Default goes back.
TEST(AccountsPage, TheConfigurationFileIsChosenShownAndPutBack)
{
    struct Row {
        const char* what;
        std::optional<QString> chosen;
        std::optional<QString> reported;
        QString line;
        QString opensAt;
        bool defaultOn;
    };
    const Row rows[] = {
        {"nothing known", std::nullopt, std::nullopt, u"rclone's own"_s, u"none"_s, false},
        {"reported missing", std::nullopt, u"/home/ann/.config/rclone/rclone.conf"_s,
         u"/home/ann/.config/rclone/rclone.conf"_s, u"/home/ann/.config/rclone/rclone.conf"_s, false},
        {"chosen by hand", u"/data/work.conf"_s, u"/home/ann/.config/rclone/rclone.conf"_s,
         u"/data/work.conf"_s, u"/data/work.conf"_s, true},
    };
    SettingsEnv w;
    for (const Row& row : rows) {
        QVariantHash stored;
        if (row.chosen)
            stored.insert(u"configPath"_s, *row.chosen);
        RecordingHost host(stored);
        host.reportedConfig = row.reported;
        SettingsWindow window(w.env, host, accounts());
        AccountsPage& page = *window.accountsPage();
        EXPECT_EQ(page.pathLabel()->text(), row.line) << row.what;
        EXPECT_EQ(page.defaultButton()->isOn(), row.defaultOn) << row.what;

        page.chooseButton()->click();
        EXPECT_EQ(host.calls, QStringList{u"chooseFile(%1,Use)"_s.arg(row.opensAt)}) << row.what;
        EXPECT_EQ(host.settings().configPath(), row.chosen) << "a cancelled dialog keeps " << row.what;

        // The same file again is read again too.
        host.calls.clear();
        host.chosenFile = row.chosen.value_or(u"/data/other.conf"_s);
        page.chooseButton()->click();
        EXPECT_EQ(host.settings().configPath(), host.chosenFile) << row.what;
        EXPECT_EQ(page.pathLabel()->text(), *host.chosenFile) << row.what;
        EXPECT_TRUE(page.defaultButton()->isOn()) << row.what;
        EXPECT_EQ(host.calls,
                  (QStringList{u"chooseFile(%1,Use)"_s.arg(row.opensAt), u"reloadRemotes(0,0)"_s}))
            << row.what;

        host.calls.clear();
        page.defaultButton()->click();
        EXPECT_EQ(host.settings().configPath(), std::nullopt) << row.what;
        EXPECT_EQ(host.calls, QStringList{u"reloadRemotes(0,0)"_s}) << row.what;
        EXPECT_EQ(page.pathLabel()->text(), row.reported.value_or(u"rclone's own"_s)) << row.what;
        EXPECT_FALSE(page.defaultButton()->isOn()) << row.what;

        // A later load that reports another file shows it.
        host.reportedConfig = u"/srv/rclone.conf"_s;
        host.changed();
        EXPECT_EQ(page.pathLabel()->text(), u"/srv/rclone.conf"_s) << row.what;
    }
}

// Clear counts empties the meter of every Google account at once.
TEST(AccountsPage, ClearCountsEmptiesTheMeterOfEveryAccount)
{
    SettingsEnv w;
    AppModel model(std::make_unique<AppSettings>(std::make_shared<MemoryStore>()), std::nullopt, {});
    const QDateTime now = model.now();
    RcloneKit::QuotaMeter& meter = model.quota();
    meter.add(4'000'000'000, u"drive:ann@example.com"_s, now);
    meter.add(9'000'000'000, u"drive:studio@example.com"_s, now);
    ASSERT_EQ(meter.ledger().accounts().size(), 2);
    SettingsWindow window(w.env, model, accounts());
    window.accountsPage()->clearButton()->click();
    EXPECT_EQ(meter.ledger().used(u"drive:ann@example.com"_s, now), 0);
    EXPECT_EQ(meter.ledger().used(u"drive:studio@example.com"_s, now), 0);
    EXPECT_FALSE(meter.dirty()) << "a clear is saved at once";
}

// With a real rclone: Choose… and Default reload the remotes from the file now named, and the line
// shows the file rclone reports when none is chosen.
class ConfigReload : public BothRclones {};

TEST_P(ConfigReload, DefaultReadsRclonesOwnFileAgain)
{
    TempRcloneConfig own;
    own.addRemote(u"ownremote"_s, u"memory"_s);
    TempRcloneConfig chosen;
    chosen.addRemote(u"chosenremote"_s, u"memory"_s);
    const OwnConfig env(own.configPath());
    const std::unique_ptr<AppModel> started = startedModel(program(), own.folder(), chosen.configPath());
    AppModel& model = *started;
    ASSERT_EQ(model.phase(), AppModel::Phase::ready);
    const auto names = [&model] { return remoteNames(model); };
    ASSERT_TRUE(names().contains(u"chosenremote"_s));

    SettingsEnv w;
    SettingsWindow window(w.env, model, accounts());
    window.show();
    AccountsPage& page = *window.accountsPage();
    EXPECT_EQ(page.pathLabel()->text(), chosen.configPath());
    page.defaultButton()->click();
    EXPECT_EQ(model.settings().configPath(), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(names().contains(u"ownremote"_s), 30000);
    EXPECT_FALSE(names().contains(u"chosenremote"_s));
    QTRY_COMPARE_WITH_TIMEOUT(page.pathLabel()->text(), own.configPath(), 30000);
    EXPECT_FALSE(page.defaultButton()->isOn());
}

FERROW_ON_BOTH_RCLONES(ConfigReload);
