/*
 * Draws the small parts of a rack: the activity light, a remote's lamp, the logo's bezel, the
 * caption and the level bar. The lamp and the bar keep a logical state apart from what is drawn:
 * setters store the state and give the tweens or the glide a new target, and paintEvent reads the
 * value reached so far. For the bar, a look becomes a share of the inner width, and the share
 * becomes a rectangle. The width the row really gives comes in only at painting.
 */
#include "Ferrow/Rack/RackPieces.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Motion.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ServiceMark.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace Ferrow {

namespace {

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

} // namespace

// --- LED

LED::LED(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QString());
}

void LED::paint(QPainter& painter, const QRectF& rect, qreal opacity)
{
    if (opacity <= 0)
        return;
    // Only the centre of the rectangle counts, not its size: in a lamp's 14-point square the 14 ×
    // 8 light leaves 3 points free above and below.
    const QRectF light(rect.center() - QPointF(kSize.width() / 2.0, kSize.height() / 2.0), QSizeF(kSize));
    fillRounded(painter, light, 2, Palette::withOpacity(Palette::motion(), opacity));
}

void LED::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, rect());
}

// --- RemoteLamp

RemoteLamp::RemoteLamp(const ViewEnv& env, LampState state, bool socket, QWidget* parent)
    : QWidget(parent), m_state(state), m_socket(socket),
      m_led(*this, env, state == LampState::moving, Motion::pressMs),
      m_triangle(*this, env, state == LampState::problem, Motion::pressMs),
      m_well(*this, env, socket && state != LampState::dark, Motion::pressMs)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // m_socket is set by now, so the hint is already right: 14 points a side without a socket, 14
    // + 2 × 3 = 20 with one.
    setFixedSize(sizeHint());
}

// Sets targets only, each layer on its own. From moving to problem the LED goes to 0 and the
// triangle to 1 while the well's target stays 1, so the socket does not go dark in between.
void RemoteLamp::setState(LampState state)
{
    m_state = state;
    m_led.setTarget(state == LampState::moving ? 1 : 0);
    m_triangle.setTarget(state == LampState::problem ? 1 : 0);
    m_well.setTarget(m_socket && state != LampState::dark ? 1 : 0);
}

QSize RemoteLamp::sizeHint() const
{
    // A widget cannot paint past its edges, so a socket lamp is the square and its socket; rows place
    // it 3 points further out, so its square lines up with those of lamps without one.
    const int side = kSide + (m_socket ? 2 * kSocket : 0);
    return QSize(side, side);
}

QRectF RemoteLamp::lampRect() const
{
    // Centred in the real size: a socket lamp 20 wide puts the square at (20 - 14) / 2 = 3.
    return QRectF((width() - kSide) / 2.0, (height() - kSide) / 2.0, kSide, kSide);
}

void RemoteLamp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square = lampRect();
    // The well is painted first, since the LED and the triangle lie on top of it.
    if (m_socket && m_well.value() > 0) {
        // Three points around the square: as much of it as the widget has room for.
        const QRectF well = square.adjusted(-kSocket, -kSocket, kSocket, kSocket);
        fillRounded(painter, well, 2, Palette::withOpacity(Palette::inset(), m_well.value()));
    }
    LED::paint(painter, square, m_led.value());
    if (m_triangle.value() > 0)
        Glyph::paint(painter, square.center(), QStringLiteral("exclamationmark.triangle.fill"), 13,
                     Palette::withOpacity(Palette::flag(), m_triangle.value()));
}

// --- LogoBezel

LogoBezel::LogoBezel(const ViewEnv& env, const RcloneKit::Remote& remote, std::optional<QString> provider,
                     std::optional<QString> vendor, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(32, 32);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* mark = new ServiceMark(env, {remote.type, std::move(provider), std::move(vendor)}, 22, this);
    row->addWidget(mark, 0, Qt::AlignCenter);
}

void LogoBezel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, QRectF(rect()), 8, Palette::inset());
}

// --- PlateText

PlateText::PlateText(const QString& text, QColor color, QWidget* parent)
    : QWidget(parent), m_text(text.toUpper()), m_color(std::move(color))
{
    // The width may shrink below the hint, down to the minimum of 0; the height stays that of one
    // line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

QFont PlateText::font()
{
    return Fonts::tracked(Fonts::Face::latoBold, 13, 1.82);
}

QSize PlateText::sizeHint() const
{
    // Rounded up, as a hint rounded down could be a fraction too narrow and cut a caption that
    // should fit.
    const QSizeF size = BrandText::measure(m_text, font());
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
}

QSize PlateText::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void PlateText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    BrandText::draw(painter, QRectF(rect()), m_text, font(), m_color, Qt::AlignLeft | Qt::AlignVCenter, 1,
                    Cut::end);
}

// --- LevelBar

LevelBar::LevelBar(const ViewEnv& env, Look look, QWidget* parent)
    : QWidget(parent), m_env(env), m_look(std::move(look)), m_glide(*this, share(m_look))
{
    // m_glide is built from share(m_look), so m_look has to stay declared before it in the class.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    takeLookSize();
}

void LevelBar::setLook(const Look& look)
{
    m_look = look;
    takeLookSize();
    m_glide.moveTo(share(look), m_env.reduceMotion);
}

void LevelBar::takeLookSize()
{
    // Limits the widget to between the two hints, both read from m_look, so m_look must be stored
    // first. The default look of 262 × 8 with marks gives at least 32 × 12 and at most 262 × 12.
    setMinimumSize(minimumSizeHint());
    setMaximumSize(sizeHint());
    updateGeometry();
}

LevelBar::Look LevelBar::shown() const
{
    // Only the copy is narrowed. m_look keeps the width asked for, so the size hints still ask for
    // it and the bar can grow again when the row has room.
    Look drawn = m_look;
    drawn.width = std::min<qreal>(m_look.width, width());
    return drawn;
}

// Over the cap is full whatever the fraction, and zero or less is empty. Between them the dot is
// the floor and 1 the ceiling: at 262 × 8 without a ring, 0.01 becomes 8 / 262, about 0.03, and
// 1.2 becomes 1.
double LevelBar::share(const Look& look)
{
    if (look.over)
        return 1;
    if (look.fraction <= 0)
        return 0;
    return std::min(1.0, std::max(look.fraction, dotShare(look)));
}

double LevelBar::dotShare(const Look& look)
{
    const qreal innerWidth = look.width - 2 * look.ring;
    const qreal innerHeight = look.height - 2 * look.ring;
    // A ring that leaves no inner width gives a full share instead of a division by zero.
    return innerWidth > 0 ? innerHeight / innerWidth : 1;
}

QColor LevelBar::fillColour(const Look& look)
{
    if (look.over)
        return Palette::flag();
    return look.moving ? Palette::motion() : Palette::accent();
}

// The ring insets the fill on every side. With 262 × 8, a ring of 1 and a share of 0.5 the inner
// box is 260 × 6, so the fill starts at (1, 1) and is 130 × 6.
QRectF LevelBar::fillRect(const Look& look, double share)
{
    const qreal innerWidth = look.width - 2 * look.ring;
    const qreal innerHeight = look.height - 2 * look.ring;
    return QRectF(look.ring, (look.height - innerHeight) / 2, innerWidth * share, innerHeight);
}

QList<qreal> LevelBar::markXs(qreal width)
{
    QList<qreal> xs;
    // Marks stand at 0, 1/4, 1/2 and 3/4, with none at the right end. Each is 1 wide and centred
    // by the half point; the clamp keeps the first inside. A width of 262 gives 0, 65, 130.5 and
    // 196.
    for (int i = 0; i < 4; ++i)
        xs.append(std::clamp(i * width / 4 - 0.5, 0.0, width - 1));
    return xs;
}

QSize LevelBar::sizeHint() const
{
    return QSize(static_cast<int>(std::ceil(m_look.width)),
                 static_cast<int>(std::ceil(m_look.height + (m_look.marks ? 4 : 0))));
}

QSize LevelBar::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    return QSize(std::min(whole.width(), static_cast<int>(std::ceil(4 * m_look.height))), whole.height());
}

void LevelBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Look drawn = shown();
    const QRectF bar(0, 0, drawn.width, drawn.height);
    fillRounded(painter, bar, drawn.height / 2, drawn.track);
    // Asks the glide and not the look, so a bar on its way down to 0 still draws its fill, as a
    // dot at the last, until the glide arrives. The dot's share is taken anew for the drawn width:
    // 8 / 100 = 0.08 on a bar narrowed to 100.
    if (m_glide.shown() > 0) {
        // A narrowed bar keeps its round dot.
        const double share = std::min(1.0, std::max(m_glide.shown(), dotShare(drawn)));
        const QRectF fill = fillRect(drawn, share);
        fillRounded(painter, fill, fill.height() / 2, fillColour(drawn));
    }
    if (drawn.marks) {
        // Marks can fall on half points, where antialiasing would smear them over two columns.
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const qreal x : markXs(drawn.width))
            painter.fillRect(QRectF(x, drawn.height, 1, 4), Palette::textTertiary());
    }
}

} // namespace Ferrow
