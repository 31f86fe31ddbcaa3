#include "Ferrow/SettingsWindow/DefaultsPage.h"

#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Brand/FolderField.h"
#include "Ferrow/SettingsWindow/ImportOffer.h"
#include "Ferrow/SettingsWindow/OptionsField.h"
#include "Ferrow/SettingsWindow/SettingsHost.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "RcloneKit/Core/UnknownOptions.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

using namespace RcloneKit;

namespace {

QCoro::Task<std::optional<QString>> checkOptions(std::optional<RcloneService> service, FlagSet set,
                                                 QStringList words, CancelToken token)
{
    if (!service)
        co_return std::nullopt;
    co_return co_await UnknownOptions::check(*service, set, std::move(words), std::move(token));
}

} // namespace

DefaultsPage::DefaultsPage(const ViewEnv& env, SettingsHost& host, std::optional<RcloneBrowserSettings> offer,
                           QWidget* parent)
    : QWidget(parent), m_host(host), m_offer(std::move(offer))
{
    setObjectName(u"defaultsPage"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(28);
    AppSettings& settings = host.settings();
    const FolderField::Chooser choose = [this](const std::optional<QString>& startingAt) {
        return m_host.chooseFolder(startingAt);
    };

    auto* download = new SettingsSection(u"Default download folder"_s, u"arrow.down.circle"_s, this);
    m_download = new FolderField(
        env,
        {u"Ask each time"_s, u"Where downloads go without asking. Leave it empty to be asked each time."_s},
        settings.downloadFolder(), choose, download);
    download->addRow(m_download);
    connect(m_download, &FolderField::edited, this,
            [this](const QString& path) { m_host.settings().setDownloadFolder(path); });
    m_column->addWidget(download);

    auto* upload = new SettingsSection(u"Default upload folder"_s, u"arrow.up.circle"_s, this);
    m_upload =
        new FolderField(env,
                        {u"Wherever you were last"_s,
                         u"Where the Upload window opens. Leave it empty to start where you were last."_s},
                        settings.uploadFolder(), choose, upload);
    upload->addRow(m_upload);
    connect(m_upload, &FolderField::edited, this,
            [this](const QString& path) { m_host.settings().setUploadFolder(path); });
    m_column->addWidget(upload);

    addOptions(
        env, u"rcloneOptions"_s, u"Default rclone options"_s, u"For example --fast-list"_s,
        u"Options added to every rclone command, for example --fast-list, with filters such as --exclude "
        u"used on whole folders only."_s);
    addOptions(
        env, u"downloadOptions"_s, u"Default download options"_s, u"For example --bwlimit 20M"_s,
        u"Options added to downloads only, for example --bwlimit 20M, with filters such as --exclude used "
        u"on whole folders only."_s);
    addOptions(
        env, u"uploadOptions"_s, u"Default upload options"_s, u"For example --no-traverse"_s,
        u"Options added to uploads only, scheduled ones too, for example --no-traverse; filters work on "
        u"whole folders only. Ferrow sets a chunk for Google Drive; one typed here wins."_s);

    if (m_offer) {
        m_import = makeImport(env);
        m_column->addWidget(m_import);
    }
    m_column->addStretch(1);
    connect(&settings, &AppSettings::changed, this, &DefaultsPage::follow);
}

QList<SettingsSection*> DefaultsPage::sections() const
{
    QList<SettingsSection*> shown;
    for (SettingsSection* section : findChildren<SettingsSection*>(Qt::FindDirectChildrenOnly))
        if (!section->isHidden())
            shown.append(section);
    return shown;
}

void DefaultsPage::addOptions(const ViewEnv& env, const QString& key, const QString& heading,
                              const QString& prompt, const QString& help)
{
    auto* section = new SettingsSection(heading, u"slider.horizontal.3"_s, this);
    const AppSettings& settings = m_host.settings();
    const QString text = key == u"rcloneOptions"     ? settings.rcloneOptions()
                         : key == u"downloadOptions" ? settings.downloadOptions()
                                                     : settings.uploadOptions();
    const FlagSet set = key == u"rcloneOptions"     ? FlagSet::common
                        : key == u"downloadOptions" ? FlagSet::download
                                                    : FlagSet::upload;
    OptionsField::Check checker = [this, set](QStringList words, CancelToken token) {
        return checkOptions(m_host.service(), set, std::move(words), std::move(token));
    };
    auto* field = new OptionsField(env, {prompt, help}, text, std::move(checker), section);
    field->setObjectName(key);
    section->addRow(field);
    connect(field, &OptionsField::edited, this, [this, key](const QString& typed) {
        AppSettings& s = m_host.settings();
        if (key == u"rcloneOptions")
            s.setRcloneOptions(typed);
        else if (key == u"downloadOptions")
            s.setDownloadOptions(typed);
        else
            s.setUploadOptions(typed);
    });
    m_options.insert(key, field);
    m_column->addWidget(section);
}

SettingsSection* DefaultsPage::makeImport(const ViewEnv& env)
{
    auto* section = new SettingsSection(u"Rclone Browser"_s, u"square.and.arrow.down"_s, this);
    section->setObjectName(u"importSection"_s);
    for (const ImportOffer::Line& line : ImportOffer::lines(*m_offer))
        section->addRow(new FactRow(env, {line.label, line.value, line.mono, std::nullopt, line.leftOut}));
    CapsButton::Look look{u"Import its settings"_s, u"square.and.arrow.down"_s, true};
    look.help = u"Copy the options and folders from Rclone Browser's settings."_s;
    look.side = TipSide::above;
    m_importButton = new CapsButton(env, look);
    m_importButton->setObjectName(u"import"_s);
    section->addRow(m_importButton, Qt::AlignLeft);
    connect(m_importButton, &CapsButton::clicked, this, &DefaultsPage::importOffer);
    return section;
}

void DefaultsPage::importOffer()
{
    if (!m_offer)
        return;
    m_host.settings().adopt(ImportOffer::adoptable(*m_offer));
    // A newly adopted configuration file is read at once; the page does not wait for it.
    m_host.tasks().start(m_host.reloadRemotes(false, {}));
    m_offer.reset();
    m_importButton = nullptr;
    m_import->hide();
    m_import->deleteLater();
    m_import = nullptr;
    emit offerTaken();
}

void DefaultsPage::follow(const QString& key)
{
    const AppSettings& settings = m_host.settings();
    if (key == u"downloadFolder")
        m_download->setPath(settings.downloadFolder());
    else if (key == u"uploadFolder")
        m_upload->setPath(settings.uploadFolder());
    else if (key == u"rcloneOptions")
        m_options.value(key)->setText(settings.rcloneOptions());
    else if (key == u"downloadOptions")
        m_options.value(key)->setText(settings.downloadOptions());
    else if (key == u"uploadOptions")
        m_options.value(key)->setText(settings.uploadOptions());
}

} // namespace Ferrow
