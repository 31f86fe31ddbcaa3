#include "Ferrow/SettingsWindow/WebPage.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/SettingsWindow/SettingsHost.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "Ferrow/WebControl/WebControlModel.h"
#include "RcloneKit/WebControl/PairingCode.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using RcloneKit::WebControlState;

namespace Ferrow {

namespace {

constexpr int kRowMargin = 12;

CapsButton* pageButton(const ViewEnv& env, const QString& name, const QString& title, const QString& icon,
                       bool emphasis, const QString& help)
{
    CapsButton* made = SettingsSection::button(env, name, title, icon, help);
    made->setEmphasis(emphasis);
    return made;
}

} // namespace

// --- WebFolderRow ---

WebFolderRow::WebFolderRow(const ViewEnv& env, WebFolderChoice choice, std::function<void()> remove,
                           QWidget* parent)
    : QWidget(parent), m_choice(std::move(choice))
{
    setObjectName(u"webFolderRow"_s);
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(kRowMargin, 0, kRowMargin, 0);
    line->setSpacing(18);

    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_label = new BrandLabel(m_choice.label,
                             {Fonts::face(Fonts::Face::latoBold, 15), Palette::text(), 1, Cut::middle,
                              Qt::AlignLeft | Qt::AlignVCenter, 0},
                             this);
    m_path = new BrandLabel(
        m_choice.path,
        {Fonts::figures(13), Palette::textSecondary(), 1, Cut::middle, Qt::AlignLeft | Qt::AlignVCenter, 0},
        this);
    // However long, a name or path takes the width left and loses its middle rather than widen the row.
    for (BrandLabel* text : {m_label, m_path}) {
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(text);
    }
    line->addLayout(texts, 1);

    m_remove = new IconButton(env,
                              {u"xmark.circle"_s, u"Remove "_s + m_choice.label,
                               u"Stop letting the web page upload from this folder."_s, std::nullopt, true,
                               TipSide::above},
                              this);
    m_remove->setObjectName(u"removeFolder"_s);
    connect(m_remove, &IconButton::clicked, this, [remove = std::move(remove)] {
        if (remove)
            remove();
    });
    line->addWidget(m_remove, 0, Qt::AlignVCenter);

    if (env.tips) {
        const QString tip = tipText(m_choice);
        env.tips->attach(*this, [tip]() -> std::optional<TipText> {
            return TipText{tip, std::nullopt, TipSide::below};
        });
    }
}

QString WebFolderRow::tipText(const WebFolderChoice& choice)
{
    return choice.label + u" is at "_s + choice.path + u". The web page sees only the name."_s;
}

void WebFolderRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, Palette::inset());
}

// --- WebPage ---

QString WebPage::statusText(const WebControlState& state, bool settingOn, bool available)
{
    // Such a build never leaves off; a model fixed in another state (a picture) shows that state.
    if (!available && state.is<WebControlState::Off>())
        return u"Not available in this build"_s;
    struct Words {
        bool on;
        QString operator()(const WebControlState::Off&) const { return on ? u"Starting"_s : u"Off"_s; }
        QString operator()(const WebControlState::Connecting&) const { return u"Connecting"_s; }
        QString operator()(const WebControlState::NeedsPairing&) const { return u"Not linked yet"_s; }
        QString operator()(const WebControlState::Online&) const { return u"Linked and online"_s; }
        QString operator()(const WebControlState::Offline&) const { return u"Linked, offline"_s; }
        QString operator()(const WebControlState::SignedOut&) const { return u"Signed out"_s; }
        QString operator()(const WebControlState::Unavailable& unavailable) const { return unavailable.text; }
    };
    return std::visit(Words{settingOn}, state.kind());
}

WebPage::WebPage(const ViewEnv& env, SettingsHost& host, QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host), m_model(host.webControl())
{
    setObjectName(u"webPage"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(28);
    AppSettings& settings = host.settings();

    auto* remote = new SettingsSection(u"Remote control"_s, u"antenna.radiowaves.left.and.right"_s, this);
    m_remote =
        new BrandToggle(env,
                        {u"Allow remote control"_s, std::nullopt,
                         u"Lets your own Google account see this computer's uploads and start, stop or "
                         u"schedule them from the web page. Off until you turn it on."_s},
                        settings.webControlOn());
    m_remote->setObjectName(u"allowRemoteControl"_s);
    // The switch only writes the setting; the window's watch of it starts or stops the engine.
    connect(m_remote, &BrandToggle::toggled, this, [this](bool on) {
        m_host.settings().setWebControlOn(on);
        showRemote();
    });
    remote->addRow(m_remote, Qt::AlignLeft);
    m_status = new FactRow(env, {u"Status"_s, QString(), false,
                                 u"Whether this computer is linked to the web page and in touch with it."_s});
    remote->addRow(m_status);
    m_code = new FactRow(
        env, {u"Code"_s, QString(), true,
              u"Shown on the page when it asks. It lasts ten minutes, then a new one is made."_s});
    remote->addRow(m_code);
    m_link = pageButton(env, u"linkComputer"_s, u"Link this computer"_s, u"person.badge.key"_s, true,
                        u"Opens the page with this computer's code in it. Sign in with Google there and "
                        u"confirm."_s);
    connect(m_link, &CapsButton::clicked, this, [this] {
        if (WebControlModel* web = model())
            web->openSignIn();
    });
    // Shown only once the link is lost, so it forgets without asking first.
    m_pairAgain = pageButton(env, u"pairAgain"_s, u"Pair again"_s, u"arrow.clockwise"_s, true,
                             u"The link was lost. Makes a new code to link this computer again."_s);
    connect(m_pairAgain, &CapsButton::clicked, this, [this] {
        if (WebControlModel* web = model())
            web->forget();
    });
    m_linkRow = SettingsSection::buttonRow({m_link, m_pairAgain});
    remote->addRow(m_linkRow);
    m_column->addWidget(remote);

    auto* everything = new SettingsSection(u"Every file and folder"_s, u"folder.fill"_s, this);
    m_allFiles = new BrandToggle(env,
                                 {u"Allow every file and folder"_s, std::nullopt,
                                  u"Lets the web page browse and upload from any folder on this computer. It "
                                  u"switches itself off an hour after the page last used it, and when Ferrow "
                                  u"quits."_s},
                                 false);
    m_allFiles->setObjectName(u"allowEveryFile"_s);
    connect(m_allFiles, &BrandToggle::toggled, this, [this](bool on) {
        if (WebControlModel* web = model()) {
            const RcloneKit::WallClock* wall = web->clocks().wall.get();
            web->setAllFiles(on, wall ? wall->now() : QDateTime::currentDateTimeUtc());
        }
        // The model may refuse: the switch shows what it holds, not what was asked.
        showAllFiles();
    });
    everything->addRow(m_allFiles, Qt::AlignLeft);
    m_column->addWidget(everything);

    auto* folders = new SettingsSection(u"Folders the web may upload from"_s, u"folder.fill"_s, this);
    m_rowsBox = new QWidget();
    m_rowsBox->setObjectName(u"webFolderRows"_s);
    m_rowsColumn = new QVBoxLayout(m_rowsBox);
    m_rowsColumn->setContentsMargins(0, 0, 0, 0);
    m_rowsColumn->setSpacing(10);
    folders->addRow(m_rowsBox);
    m_problem = new FactRow(env, {u"Not added"_s, QString(), false, u"Why the last folder was not added."_s});
    folders->addRow(m_problem);
    m_add = pageButton(env, u"addFolder"_s, u"Add folder\u2026"_s, u"folder.badge.plus"_s, false,
                       u"Choose a folder the web page may upload from. The page sees its name, never where "
                       u"it is on this computer."_s);
    connect(m_add, &CapsButton::clicked, this, &WebPage::addFolder);
    folders->addRow(SettingsSection::buttonRow({m_add}));
    m_column->addWidget(folders);

    auto* link = new SettingsSection(u"Link"_s, u"lock"_s, this);
    m_forget = pageButton(env, u"forgetWebAccess"_s, u"Forget web access"_s, u"trash"_s, false,
                          u"Unlinks this computer from the web page and deletes its web identity. Switched "
                          u"on again, it makes a new code."_s);
    connect(m_forget, &CapsButton::clicked, this, [this] { setConfirming(true); });
    m_confirm =
        pageButton(env, u"confirmForget"_s, u"Confirm forget"_s, u"checkmark"_s, true, u"Unlink now."_s);
    connect(m_confirm, &CapsButton::clicked, this, [this] {
        // Closed first, so the page is idle whatever the model does next.
        setConfirming(false);
        if (WebControlModel* web = model())
            web->forget();
    });
    m_keep = pageButton(env, u"keepLink"_s, u"Keep"_s, u"xmark"_s, false, u"Leave the link as it is."_s);
    connect(m_keep, &CapsButton::clicked, this, [this] { setConfirming(false); });
    link->addRow(SettingsSection::buttonRow({m_forget}));
    m_confirmRow = SettingsSection::buttonRow({m_confirm, m_keep});
    link->addRow(m_confirmRow);
    m_column->addWidget(link);
    m_column->addStretch(1);

    connect(&settings, &AppSettings::changed, this, [this](const QString& key) {
        if (key == u"webControlOn") {
            showRemote();
            showState();
            showAllFiles();
        } else if (key == u"webFolders") {
            showFolders();
        }
    });
    if (WebControlModel* web = model()) {
        connect(web, &WebControlModel::stateChanged, this, [this] {
            showRemote();
            showState();
            showAvailability();
        });
        connect(web, &WebControlModel::allFilesOnChanged, this, &WebPage::showAllFiles);
    }

    showRemote();
    showState();
    showAllFiles();
    showFolders();
    showProblem();
    showConfirmation();
    showAvailability();
}

QList<SettingsSection*> WebPage::sections() const
{
    return findChildren<SettingsSection*>(Qt::FindDirectChildrenOnly);
}

WebControlModel* WebPage::model() const
{
    return m_model.data();
}

WebControlState WebPage::state() const
{
    // Without a model the page shows what a model that never started would.
    return model() ? model()->state() : WebControlState::off();
}

bool WebPage::unavailable() const
{
    // A model fixed in another state (a picture) shows that state as a build that has the service would.
    return model() && !model()->available() && state().is<WebControlState::Off>();
}

void WebPage::showRemote()
{
    // The stored choice stays for a build that can act on it; this one shows the switch off.
    m_remote->setValue(m_host.settings().webControlOn() && !unavailable());
}

void WebPage::showAvailability()
{
    const bool on = !unavailable();
    const std::optional<QString> why =
        on ? std::nullopt : std::optional(u"Web control is not available in this build."_s);
    m_remote->setOn(on);
    m_remote->setWhyOff(why);
    m_allFiles->setWhyOff(why);
    for (CapsButton* button : {m_add, m_forget}) {
        button->setEnabledLook(on);
        button->setWhyOff(why);
    }
    showAllFiles();
}

void WebPage::showState()
{
    const WebControlState now = state();
    const bool available = !model() || model()->available();
    m_status->setValue(statusText(now, m_host.settings().webControlOn(), available));
    const auto* pairing = now.as<WebControlState::NeedsPairing>();
    if (pairing)
        m_code->setValue(RcloneKit::PairingCode::shown(pairing->code));
    m_code->setVisible(pairing != nullptr);
    m_link->setVisible(pairing != nullptr);
    const bool signedOut = now.is<WebControlState::SignedOut>();
    m_pairAgain->setVisible(signedOut);
    m_linkRow->setVisible(pairing || signedOut);
}

void WebPage::showAllFiles()
{
    m_allFiles->setValue(model() && model()->allFilesOn());
    // Off limits while remote control is off, still showing what the mode holds.
    m_allFiles->setOn(m_host.settings().webControlOn() && !unavailable());
}

void WebPage::showFolders()
{
    const QList<WebFolderChoice> now = WebFolderChoice::list(m_host.settings().webFolders());
    if (m_foldersRead && now == m_folders)
        return;
    if (m_foldersRead && m_folderProblem) {
        // Whatever changed the list, the last refusal no longer describes it.
        m_folderProblem.reset();
        showProblem();
    }
    m_foldersRead = true;
    m_folders = now;
    for (WebFolderRow* row : std::as_const(m_rows)) {
        m_rowsColumn->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (const WebFolderChoice& choice : now) {
        auto* row = new WebFolderRow(
            m_env, choice,
            [this, choice] {
                if (WebControlModel* web = model())
                    web->removeFolder(choice);
            },
            m_rowsBox);
        m_rowsColumn->addWidget(row);
        m_rows.append(row);
    }
    m_rowsBox->setVisible(!m_rows.isEmpty());
}

void WebPage::showProblem()
{
    if (m_folderProblem)
        m_problem->setValue(*m_folderProblem);
    m_problem->setVisible(m_folderProblem.has_value());
}

void WebPage::showConfirmation()
{
    m_forget->parentWidget()->setVisible(!m_confirmingForget);
    m_confirmRow->setVisible(m_confirmingForget);
}

void WebPage::setConfirming(bool confirming)
{
    m_confirmingForget = confirming;
    showConfirmation();
}

void WebPage::addFolder()
{
    const std::optional<QString> picked = m_host.chooseFolder(std::nullopt);
    if (!picked)
        return;
    std::optional<QString> problem;
    if (WebControlModel* web = model()) {
        if (const std::optional<WebControlModel::FolderRefusal> refusal = web->addFolder(*picked))
            problem = WebControlModel::words(*refusal);
    }
    // The list, when it changed, has already been shown (and any earlier refusal cleared with it).
    m_folderProblem = std::move(problem);
    showProblem();
}

} // namespace Ferrow
