/*
 * Builds one settings page as a column of sections and keeps its rows in step with the settings.
 * An edit goes from a row's signal through the host to the settings, and a change comes back as a
 * key to `follow`, which refreshes the row concerned. The page holds no copy of a value: handlers
 * ask the host again each time. The configuration path has two sources, the user's choice and what
 * the host reports, so it is redrawn on word from either. Choosing a file or going back to the
 * default stores the path first and then starts a reload of the remotes.
 */
#include "Ferrow/SettingsWindow/AccountsPage.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Counter.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/SettingsWindow/LogRows.h"
#include "Ferrow/SettingsWindow/SettingsHost.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

// An empty path counts as no path, so both forms of "nothing chosen" fall through to the next
// source.
bool isSet(const std::optional<QString>& path)
{
    return path && !path->isEmpty();
}

} // namespace

// With an empty `chosen` and a `reported` of "/a/rclone.conf" the line reads "/a/rclone.conf";
// with neither set it is the fixed wording.
QString AccountsPage::pathLine(const std::optional<QString>& chosen, const std::optional<QString>& reported)
{
    if (isSet(chosen))
        return *chosen;
    if (isSet(reported))
        return *reported;
    return u"rclone's own"_s;
}

AccountsPage::AccountsPage(const ViewEnv& env, SettingsHost& host,
                           std::shared_ptr<DiagnosticsActions> diagnostics,
                           GoogleClientSection::Open openClientSheet, QWidget* parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(u"accountsPage"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(28);
    // Used only while the constructor runs. The handlers below capture `this` and go through
    // `m_host`, so none of them holds on to this local reference.
    const AppSettings& settings = host.settings();

    auto* accounts = new SettingsSection(u"Accounts"_s, u"person.text.rectangle"_s, this);
    m_detect =
        new BrandToggle(env,
                        {u"Detect accounts"_s, std::nullopt,
                         u"Ask Google Drive and Dropbox who is signed in, using each remote's own sign-in. "
                         u"Only the address and name are kept. The client ID switch still checks the "
                         u"remote it switches."_s},
                        settings.detectAccounts(), accounts);
    accounts->addRow(m_detect, Qt::AlignLeft);
    connect(m_detect, &BrandToggle::toggled, this,
            [this](bool on) { m_host.settings().setDetectAccounts(on); });
    m_column->addWidget(accounts);

    // Without a Google client host `m_google` stays null, so callers of its getter must check it.
    // `openClientSheet` is moved from only in this branch.
    if (GoogleClientHost* google = host.googleClientHost()) {
        auto* section = new SettingsSection(u"Google client ID"_s, u"key"_s, this);
        m_google = new GoogleClientSection(env, *google, std::move(openClientSheet), section);
        section->addRow(m_google);
        m_column->addWidget(section);
    }

    auto* limit = new SettingsSection(u"Daily upload limit"_s, u"gauge.with.dots.needle.33percent"_s, this);
    m_limit =
        new Counter(env,
                    {u"Google Drive, GB per account"_s, 100, 5000, 50, QString(),
                     u"How much Google lets one account upload in 24 hours, in GB. Google's own figure is "
                     u"750."_s},
                    settings.driveDailyLimitGB(), limit);
    limit->addRow(m_limit);
    connect(m_limit, &Counter::edited, this,
            [this](int value) { m_host.settings().setDriveDailyLimitGB(value); });
    m_clear = SettingsSection::button(env, u"clearCounts"_s, u"Clear counts"_s, u"xmark.circle"_s,
                                      u"Forget what the meter has counted. It starts again from nothing."_s);
    connect(m_clear, &CapsButton::clicked, this, [this] { m_host.clearDailyCounts(); });
    limit->addRow(SettingsSection::buttonRow({m_clear}));
    m_column->addWidget(limit);

    auto* config = new SettingsSection(u"Configuration file"_s, u"doc"_s, this);
    // Made with an empty text; the `showPath` call that ends the constructor fills it in.
    m_path = new BrandLabel(
        QString(), {Fonts::figures(15), Palette::text(), 1, Cut::middle, Qt::AlignLeft | Qt::AlignVCenter, 0},
        config);
    m_path->setObjectName(u"configPath"_s);
    // An ignored width hint keeps a long path from widening the page: the label takes the width
    // the layout gives it, and the text is cut in the middle.
    m_path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The tip centre is optional, so the label goes without a tip when the environment has none.
    if (env.tips)
        env.tips->attach(*m_path, []() -> std::optional<TipText> {
            return TipText{u"The file where rclone keeps your remotes."_s, std::nullopt, TipSide::below};
        });
    config->addRow(m_path);
    m_choose = SettingsSection::button(env, u"chooseConfig"_s, u"Choose\u2026"_s, u"folder"_s,
                                       u"Use a different rclone configuration file."_s);
    m_default = SettingsSection::button(env, u"defaultConfig"_s, u"Default"_s, u"arrow.clockwise"_s,
                                        u"Go back to rclone's own configuration file."_s);
    connect(m_choose, &CapsButton::clicked, this, &AccountsPage::chooseConfig);
    connect(m_default, &CapsButton::clicked, this, &AccountsPage::useDefaultConfig);
    config->addRow(SettingsSection::buttonRow({m_choose, m_default}));
    m_column->addWidget(config);

    auto* log = new SettingsSection(u"Log"_s, u"doc.text"_s, this);
    m_log = new LogRows(env, host, std::move(diagnostics), log);
    log->addRow(m_log);
    m_column->addWidget(log);
    m_column->addStretch(1);

    // Connected only after every row exists, because `follow` and `showPath` use the row pointers
    // without a null check.
    connect(&host.settings(), &AppSettings::changed, this, &AccountsPage::follow);
    // The reported file comes from the host and not from a setting, so the settings' own signal
    // does not cover it.
    host.whenChanged(this, [this] { showPath(); });
    showPath();
}

QList<SettingsSection*> AccountsPage::sections() const
{
    // The sections are made with the page as parent, so a search of direct children finds them and
    // leaves out anything nested deeper inside a row.
    return findChildren<SettingsSection*>(Qt::FindDirectChildrenOnly);
}

void AccountsPage::chooseConfig()
{
    const AppSettings& settings = m_host.settings();
    const std::optional<QString> chosenNow = settings.configPath();
    const std::optional<QString> reported = m_host.configFile();
    // The dialog starts at the file `pathLine` would show, but gets nothing where that would give
    // the fixed wording, which is no path.
    const std::optional<QString> startingAt = isSet(chosenNow)  ? chosenNow
                                              : isSet(reported) ? reported
                                                                : std::nullopt;
    const std::optional<QString> picked = m_host.chooseFile(startingAt, u"Use"_s);
    // Leaving here keeps the stored path and starts no reload.
    if (!picked)
        return;
    m_host.settings().setConfigPath(*picked);
    // Also when it is the file chosen already: the user asked for it to be read again.
    reload();
}

void AccountsPage::useDefaultConfig()
{
    // Storing none, rather than an empty text, clears the choice, and the page then shows the
    // reported file if there is one.
    m_host.settings().setConfigPath(std::nullopt);
    reload();
}

void AccountsPage::reload()
{
    // The work is handed to the host's tasks. Both callers store the path before this, so the
    // reload starts with the new choice in place.
    m_host.tasks().start(m_host.reloadRemotes(false, {}));
}

void AccountsPage::showPath()
{
    const std::optional<QString> chosen = m_host.settings().configPath();
    m_path->setText(pathLine(chosen, m_host.configFile()));
    // Default has something to undo only when the user chose a file. A path that was merely
    // reported is shown, but leaves the button looking disabled.
    m_default->setEnabledLook(isSet(chosen));
}

// The names compared here are the keys the settings are stored under, so they must match the
// settings table letter for letter. Any other key leaves these rows as they are.
void AccountsPage::follow(const QString& key)
{
    const AppSettings& settings = m_host.settings();
    if (key == u"detectAccounts")
        m_detect->setValue(settings.detectAccounts());
    else if (key == u"driveDailyLimitGB")
        m_limit->setValue(settings.driveDailyLimitGB());
    else if (key == u"configPath")
        showPath();
}

} // namespace Ferrow
