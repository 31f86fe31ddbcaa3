#include "Ferrow/Window/TopBar.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipLayer.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Corner/CornerModel.h"
#include "Ferrow/Diagnostics/FeedbackSheet.h"
#include "Ferrow/Diagnostics/LogSending.h"
#include "Ferrow/Window/CornerDisc.h"
#include "Ferrow/Window/CornerPopover.h"
#include "Ferrow/Window/Readouts.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <functional>

namespace Ferrow {

namespace {

// The window of the corner's popover: the panel with an arrow on its top edge that points at the
// disc's bottom edge, and a layer for the tips of its buttons. A click outside closes it and is not
// passed on, so a click on the disc while it is open only closes it.
class CornerPopup final : public QWidget {
public:
    static constexpr int arrow = 8;

    CornerPopup(const ViewEnv& env, QWidget& anchor, CornerPopover* content, std::function<void()> closed,
                QWidget* parent)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
          m_anchor(&anchor), m_closed(std::move(closed))
    {
        setObjectName(QStringLiteral("cornerPopup"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoMouseReplay);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, arrow, 0, 0);
        layout->setSpacing(0);
        content->setParent(this);
        layout->addWidget(content);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        new HelpTipLayer(*this, env);
        QObject::connect(content, &CornerPopover::resized, this, [this] { place(); });
        place();
    }

    // Below the disc, its right edge under the bar's right edge, kept on the screen the disc is on.
    void place()
    {
        adjustSize();
        const QRect disc(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
        const QWidget* bar = m_anchor->parentWidget();
        const int right = bar ? bar->mapToGlobal(QPoint(bar->width(), 0)).x() : disc.right() + 18;
        QPoint at(right - width(), disc.bottom() + 1);
        if (const QScreen* screen = QGuiApplication::screenAt(disc.center())) {
            const QRect room = screen->availableGeometry();
            at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
        }
        move(at);
        m_arrowX =
            std::clamp(disc.center().x() - at.x(), arrow * 2, std::max(arrow * 2, width() - arrow * 2));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tip;
        tip.moveTo(m_arrowX - arrow, arrow);
        tip.lineTo(m_arrowX, 0);
        tip.lineTo(m_arrowX + arrow, arrow);
        tip.closeSubpath();
        painter.fillPath(tip, Palette::panel());
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        if (m_closed)
            std::exchange(m_closed, nullptr)();
    }

private:
    QPointer<QWidget> m_anchor;
    std::function<void()> m_closed;
    int m_arrowX = arrow * 2;
};

} // namespace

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
    m_disc = new CornerDisc(env, app.corner(), this);
    if (!env.isSnapshot)
        connect(m_disc, &CornerDisc::clicked, this, &TopBar::toggleCorner);
    m_row->addWidget(m_disc, 0, Qt::AlignVCenter);
    // A new form takes the launch's log sending as it is by then.
    m_feedback = new FeedbackKeeper(
        env, app.feedbackPace(), [&app] { return FeedbackBox::through(app.logSending()); }, app.tasks(),
        this);
}

FeedbackKeeper::Opening TopBar::cornerOpening(const CornerModel::Phase& phase,
                                              const QList<RcloneKit::Remote>& remotes,
                                              const QMap<QString, RcloneKit::DetectedAccount>& detected)
{
    if (phase.isSignedIn())
        return {QStringLiteral("corner:") + phase.identity->uid, phase.identity->email, true};
    return {QStringLiteral("corner"), FeedbackBox::email(remotes, detected), false};
}

void TopBar::openFeedback()
{
    m_feedback->open(
        cornerOpening(m_app.corner().phase(), m_app.remotes(), m_app.settings().detectedAccounts()),
        window());
}

void TopBar::toggleCorner()
{
    if (m_popup) {
        m_popup->close();
        return;
    }
    CornerPopover::Options options;
    options.feedback = [this] {
        // The popover goes first, then the sheet opens over the window.
        if (m_popup)
            m_popup->close();
        openFeedback();
    };
    m_popover =
        new CornerPopover(m_env, m_app.corner(), m_app.logSending(), m_app.tasks(), std::move(options));
    auto* popup = new CornerPopup(
        m_env, *m_disc, m_popover,
        [this] {
            if (m_popup)
                m_popup->deleteLater();
            m_popup = nullptr;
            m_popover = nullptr;
        },
        this);
    m_popup = popup;
    popup->show();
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

void TopBar::fitTools()
{
    if (!m_tools)
        return;
    // The row's ideal width measures the readouts with everything they could show.
    const int whole = m_row->sizeHint().width() - m_tools->sizeHint().width() + m_tools->widthFor(false);
    m_tools->setCompact(whole > width());
}

bool TopBar::event(QEvent* event)
{
    // The readouts' room changes with their figures: the row is laid anew then.
    if (event->type() == QEvent::LayoutRequest)
        fitTools();
    return QWidget::event(event);
}

void TopBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitTools();
}

void TopBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::void_());
    painter.fillRect(QRect(0, barHeight - 1, width(), 1), Palette::divider());
}

} // namespace Ferrow
