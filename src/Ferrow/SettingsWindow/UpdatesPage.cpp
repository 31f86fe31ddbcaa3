#include "Ferrow/SettingsWindow/UpdatesPage.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/InstallRow.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/SettingsWindow/SettingsHost.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "Ferrow/Updates/AppUpdateModel.h"
#include "Ferrow/Updates/UpdateModel.h"
#include "RcloneKit/Transfer/TransferTips.h"

#include <QFileInfo>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using RcloneKit::RcloneInstall;
using RcloneKit::UpdateCheck;
using RcloneKit::UpdateState;

namespace Ferrow {

namespace {

const QString kBusy = u"Already working on it. Wait until it is done."_s;

UpdatesPage::Shown::Ferrow ferrowFacts(const SettingsHost& host, const AppUpdateModel& model)
{
    using Kind = AppUpdateState::Kind;
    const Kind kind = model.state().kind;
    UpdatesPage::Shown::Ferrow out;
    out.version = model.current();
    out.status = AppUpdateText::line(model.state(), model.isOn(), host.now());
    const bool busy = kind == Kind::downloading || kind == Kind::installing || kind == Kind::checking;
    out.check = {!busy && kind != Kind::off, busy ? std::optional(kBusy) : std::nullopt};
    if (kind == Kind::off && model.state().off != AppUpdateState::Off::switchedOff)
        out.switchOff = out.status + u'.';
    if (kind == Kind::ready)
        out.restart = UpdatesPage::Shown::Button{
            host.isIdleForAppUpdate(),
            u"Something is transferring or waiting for an answer. Restart when it is done."_s};
    return out;
}

std::optional<QString> checkedBy(const std::optional<RcloneInstall>& install,
                                 const RcloneKit::UpdateRecord& record)
{
    if (!install || install->origin != RcloneInstall::Origin::ferrow || !record.installedBy ||
        record.installedVersion != install->version)
        return std::nullopt;
    switch (*record.installedBy) {
    case UpdateCheck::checksumOnly:
        return u"A checksum only. This is the weaker way, used because there was no rclone on this computer "
               u"to do it."_s;
    case UpdateCheck::rcloneSignature:
        return u"rclone's own check, which includes the signature on its release list."_s;
    }
    return std::nullopt;
}

UpdatesPage::Shown::Updater updaterFacts(const SettingsHost& host, const UpdateModel& model,
                                         const std::function<QString(const QString&)>& resolved)
{
    using Kind = UpdateState::Kind;
    const std::optional<RcloneInstall>& install = host.install();
    UpdatesPage::Shown::Updater out;
    out.inUse = install ? install->version : u"None"_s;
    if (install) {
        const bool own = install->origin == RcloneInstall::Origin::ferrow;
        out.from = UpdatesPage::Shown::Fact{
            UpdateText::source(*install, host.settings().rclonePath(), resolved(install->url)), !own,
            own ? RcloneKit::Tip::rcloneFromOwn(model.record().installedAt)
                : u"Where the rclone in use came from."_s};
    }
    out.status = model.line(host.now());
    out.checkedBy = checkedBy(install, model.record());
    const Kind kind = model.state().kind();
    const bool on =
        kind == Kind::upToDate || kind == Kind::installed || kind == Kind::failed || kind == Kind::current;
    out.check = {on, on ? std::nullopt : model.whyCheckIsOff()};
    if (kind == Kind::failed &&
        model.state().failure()->kind() == RcloneKit::UpdateFailure::Case::noReleaseKey) {
        out.switchOff = model.state().failure()->plain();
        // Another check would refuse again for the same reason: the button says it instead.
        out.check = {false, out.switchOff};
    }
    return out;
}

// A button of the page, on and saying why it is off as the models answered.
CapsButton* button(const ViewEnv& env, const QString& name, CapsButton::Look look,
                   const UpdatesPage::Shown::Button& state = {})
{
    look.side = TipSide::above;
    look.enabled = state.on;
    look.whyOff = state.whyOff;
    auto* made = new CapsButton(env, std::move(look));
    made->setObjectName(name);
    return made;
}

} // namespace

UpdatesPage::Shown UpdatesPage::shown(const SettingsHost& host,
                                      const std::function<QString(const QString&)>& resolved)
{
    Shown out;
    if (const AppUpdateModel* model = host.appUpdates())
        out.ferrow = ferrowFacts(host, *model);
    if (const UpdateModel* model = host.updates())
        out.updater = updaterFacts(host, *model, resolved);
    out.installs = host.installs();
    out.install = host.install();
    const std::optional<QString> byHand = host.settings().rclonePath();
    out.newestOn = byHand && !byHand->isEmpty();
    return out;
}

UpdatesPage::UpdatesPage(const ViewEnv& env, SettingsHost& host, QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host)
{
    setObjectName(u"updatesPage"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addStretch(1);

    const auto follow = [this] { refresh(); };
    connect(&host.settings(), &AppSettings::changed, this, [this](const QString& key) {
        if (key == u"keepFerrowUpdated" && m_ferrowToggle)
            m_ferrowToggle->setValue(m_host.settings().keepFerrowUpdated() && m_shown.ferrow &&
                                     !m_shown.ferrow->switchOff);
        else if (key == u"keepRcloneUpdated" && m_rcloneToggle)
            m_rcloneToggle->setValue(m_host.settings().keepRcloneUpdated() && m_shown.updater &&
                                     !m_shown.updater->switchOff);
        refresh();
    });
    if (UpdateModel* model = host.updates())
        connect(model, &UpdateModel::changed, this, follow);
    if (AppUpdateModel* model = host.appUpdates())
        connect(model, &AppUpdateModel::changed, this, follow);
    host.whenChanged(this, follow);
    m_shown = shown(host, [this](const QString& path) { return resolved(path); });
    build();
}

QString UpdatesPage::resolved(const QString& path)
{
    // Asked again on every change of the root model: the file system is asked once per program.
    auto found = m_resolved.constFind(path);
    if (found == m_resolved.constEnd()) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        found = m_resolved.insert(path, canonical.isEmpty() ? path : canonical);
    }
    return *found;
}

void UpdatesPage::refresh()
{
    Shown now = shown(m_host, [this](const QString& path) { return resolved(path); });
    if (now == m_shown)
        return;
    m_shown = std::move(now);
    build();
}

QList<SettingsSection*> UpdatesPage::sections() const
{
    return m_content ? m_content->findChildren<SettingsSection*>(Qt::FindDirectChildrenOnly)
                     : QList<SettingsSection*>();
}

FactRow* UpdatesPage::fact(const QString& label) const
{
    return m_facts.value(label);
}

void UpdatesPage::build()
{
    if (m_content) {
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_ferrowToggle = m_rcloneToggle = nullptr;
    m_ferrowCheck = m_restart = m_rcloneCheck = m_choose = m_newest = nullptr;
    m_installRows.clear();
    m_facts.clear();
    m_notFound = nullptr;

    m_content = new QWidget(this);
    auto* sections = new QVBoxLayout(m_content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(28);
    if (m_shown.ferrow)
        sections->addWidget(makeFerrow(*m_shown.ferrow));
    sections->addWidget(makeRclone());
    m_column->insertWidget(0, m_content);
}

SettingsSection* UpdatesPage::makeFerrow(const Shown::Ferrow& ferrow)
{
    auto* section = new SettingsSection(u"Ferrow"_s, u"arrow.down.circle"_s, m_content);
    m_ferrowToggle =
        new BrandToggle(m_env,
                        {u"Keep Ferrow up to date"_s, std::nullopt,
                         u"Checks at launch and every 30 minutes, and puts a newer Ferrow in place "
                         u"when nothing has moved for a few minutes."_s},
                        m_host.settings().keepFerrowUpdated() && !ferrow.switchOff);
    // The stored choice stays for a copy that can act on it; this one shows the switch off, and why.
    m_ferrowToggle->setOn(!ferrow.switchOff);
    m_ferrowToggle->setWhyOff(ferrow.switchOff);
    connect(m_ferrowToggle, &BrandToggle::toggled, this,
            [this](bool on) { m_host.settings().setKeepFerrowUpdated(on); });
    section->addRow(m_ferrowToggle, Qt::AlignLeft);
    section->addRow(new FactRow(
        m_env, {u"Version"_s, ferrow.version, true, u"The version of Ferrow that is open now."_s}));
    section->addRow(new FactRow(
        m_env, {u"Status"_s, ferrow.status, false, u"What the last check for a newer Ferrow found."_s}));

    m_ferrowCheck = button(
        m_env, u"checkFerrow"_s,
        {.title = u"Check now"_s, .icon = u"arrow.clockwise"_s, .help = u"Look for a newer Ferrow now."_s},
        ferrow.check);
    connect(m_ferrowCheck, &CapsButton::clicked, this, [this] {
        if (AppUpdateModel* model = m_host.appUpdates())
            model->checkNow();
    });
    QList<QWidget*> buttons{m_ferrowCheck};
    if (ferrow.restart) {
        m_restart =
            button(m_env, u"restart"_s,
                   {.title = u"Restart"_s,
                    .icon = u"arrow.counterclockwise"_s,
                    .emphasis = true,
                    .help = u"Quit and open the new version. Scheduled uploads are kept and start again."_s},
                   *ferrow.restart);
        connect(m_restart, &CapsButton::clicked, this, [this] {
            if (AppUpdateModel* model = m_host.appUpdates())
                model->restartNow();
        });
        buttons.append(m_restart);
    }
    section->addRow(SettingsSection::buttonRow(buttons));
    return section;
}

SettingsSection* UpdatesPage::makeRclone()
{
    auto* section = new SettingsSection(u"rclone"_s, u"terminal"_s, m_content);
    if (const std::optional<Shown::Updater>& updater = m_shown.updater) {
        m_rcloneToggle =
            new BrandToggle(m_env,
                            {u"Keep rclone up to date"_s, std::nullopt,
                             u"Checks once a day and when the app opens, and installs a newer rclone "
                             u"when nothing is transferring."_s},
                            m_host.settings().keepRcloneUpdated() && !updater->switchOff);
        // As Ferrow's own switch: the stored choice stays for a build that can act on it.
        m_rcloneToggle->setOn(!updater->switchOff);
        m_rcloneToggle->setWhyOff(updater->switchOff);
        connect(m_rcloneToggle, &BrandToggle::toggled, this,
                [this](bool on) { m_host.settings().setKeepRcloneUpdated(on); });
        section->addRow(m_rcloneToggle, Qt::AlignLeft);
        const auto addFact = [&](const QString& label, const Shown::Fact& fact) {
            auto* row = new FactRow(m_env, {label, fact.value, fact.mono, fact.help});
            m_facts.insert(label, row);
            section->addRow(row);
        };
        addFact(u"In use"_s, {updater->inUse, true, u"The version of rclone this app is running now."_s});
        if (updater->from)
            addFact(u"From"_s, *updater->from);
        addFact(u"Status"_s, {updater->status, false, u"What the last check for a newer rclone found."_s});
        if (updater->checkedBy)
            addFact(
                u"Checked by"_s,
                {*updater->checkedBy, false,
                 u"How the download was checked. The signature on rclone's release list is checked only when "
                 u"rclone itself does the download."_s});
        m_rcloneCheck = button(m_env, u"checkRclone"_s,
                               {.title = u"Check now"_s,
                                .icon = u"arrow.clockwise"_s,
                                .help = u"Look for a newer rclone now and install it."_s},
                               updater->check);
        connect(m_rcloneCheck, &CapsButton::clicked, this, [this] {
            if (UpdateModel* model = m_host.updates())
                model->checkNow();
        });
        section->addRow(SettingsSection::buttonRow({m_rcloneCheck}));
    }
    if (m_shown.installs.isEmpty()) {
        auto* missing =
            new BrandLabel(u"Not found"_s, {Fonts::face(Fonts::Face::latoRegular, 15), Palette::flag()});
        missing->setObjectName(u"notFound"_s);
        m_notFound = missing;
        section->addRow(missing, Qt::AlignLeft);
    }
    for (const RcloneInstall& program : m_shown.installs) {
        auto* row = new InstallRow(m_env, program, m_shown.install == program);
        const QString url = program.url;
        connect(row, &InstallRow::clicked, this, [this, url] { m_host.tasks().start(m_host.choose(url)); });
        m_installRows.append(row);
        section->addRow(row);
    }
    m_choose = button(m_env, u"chooseRclone"_s,
                      {.title = u"Choose\u2026"_s,
                       .icon = u"folder"_s,
                       .help = u"Pick an rclone program that is not in the list."_s});
    connect(m_choose, &CapsButton::clicked, this, &UpdatesPage::chooseProgram);
    m_newest = button(m_env, u"newest"_s,
                      {.title = u"Newest"_s,
                       .icon = u"arrow.clockwise"_s,
                       .help = u"Switch back to the newest rclone found on this computer."_s},
                      {m_shown.newestOn, std::nullopt});
    connect(m_newest, &CapsButton::clicked, this, [this] { m_host.tasks().start(m_host.useNewestRclone()); });
    section->addRow(SettingsSection::buttonRow({m_choose, m_newest}));
    return section;
}

void UpdatesPage::chooseProgram()
{
    const std::optional<RcloneInstall>& inUse = m_host.install();
    const std::optional<QString> startingAt = inUse ? std::optional(inUse->url) : std::nullopt;
    const std::optional<QString> picked = m_host.chooseFile(startingAt, u"Use"_s);
    if (!picked)
        return;
    // The root model probes it and says through its state whether it took it; the page adds nothing.
    m_host.tasks().start(m_host.choose(*picked));
}

} // namespace Ferrow
