#include "Ferrow/Window/TopBar.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Window/Readouts.h"

#include <QBoxLayout>
#include <QPainter>

namespace Ferrow {

TopBar::TopBar(const ViewEnv& env, AppModel& app, BrowserModel* local, BrowserModel* remote,
               ToolCommands commands, QWidget* parent)
    : QWidget(parent), m_env(env), m_app(app)
{
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(barHeight);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(18, 0, 18, 0);
    m_row->setSpacing(18);
    m_row->addWidget(new Lockup(18, this), 0, Qt::AlignVCenter);
    if (local && remote) {
        m_tools = new ToolsBar(env, app, *local, *remote, std::move(commands), this);
        m_row->addSpacing(18);
        m_row->addWidget(m_tools, 0, Qt::AlignVCenter);
    }
    m_row->addSpacing(18);
    m_row->addStretch(1);
    m_readouts = new Readouts(env, app, this);
    m_row->addWidget(m_readouts, 0, Qt::AlignVCenter);
    // In a picture the gear is drawn alone: no tip, and nothing to open.
    IconButton::Look gear{QStringLiteral("gearshape"), QStringLiteral("Settings")};
    if (!env.isSnapshot) {
        gear.help = QStringLiteral("Options for rclone, your folders and uploads.");
        gear.keys = tipKeys(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    }
    m_gear = new IconButton(env, gear, this);
    m_gear->setObjectName(QStringLiteral("gear"));
    if (!env.isSnapshot)
        connect(m_gear, &IconButton::clicked, this, &TopBar::settingsAsked);
    m_row->addWidget(m_gear, 0, Qt::AlignVCenter);
    placeStatus(0);
}

void TopBar::setActive(Panel active)
{
    if (m_tools)
        m_tools->setActive(active);
}

void TopBar::setFigures(double speed, int problems, int active, std::optional<qint64> startsIn)
{
    m_readouts->setFigures(speed, problems, startsIn);
    placeStatus(active);
}

void TopBar::placeStatus(int active)
{
    if (active == m_active)
        return;
    // Its title and emphasis are part of the button's look, so a change makes it anew.
    const bool emphasis = active > 0;
    if (m_status && (m_active > 0) == emphasis) {
        m_status->setTitle(ReadoutText::status(active));
        m_active = active;
        return;
    }
    m_active = active;
    CapsButton::Look look{ReadoutText::status(active), QStringLiteral("arrow.up.arrow.down"), emphasis};
    look.help = QStringLiteral("Show or hide the status panel: uploads, downloads and what is scheduled.");
    look.keys = tipKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    auto* button = new CapsButton(m_env, look, this);
    button->setObjectName(QStringLiteral("status"));
    connect(button, &CapsButton::clicked, this, [this] { m_app.setShowTransfers(!m_app.showTransfers()); });
    if (m_status) {
        delete m_row->replaceWidget(m_status, button);
        delete m_status;
    } else {
        m_row->addWidget(button, 0, Qt::AlignVCenter);
    }
    m_status = button;
}

void TopBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::void_());
    painter.fillRect(QRect(0, barHeight - 1, width(), 1), Palette::divider());
}

} // namespace Ferrow
