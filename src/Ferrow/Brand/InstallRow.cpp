/*
 * Draws one row from right to left: a fixed column for the mark, then the version at its measured
 * width, then the name in whatever is left. The size hints add up the same widths and fonts as the
 * painting, so a change to one has to be made in the other. Whether the install is the
 * application's own copy decides the name, its font and the tip, while being in use decides the
 * fill, the mark and the name's colour.
 */
#include "Ferrow/Brand/InstallRow.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace Qt::StringLiterals;
using RcloneKit::RcloneInstall;

namespace Ferrow {

namespace {

constexpr qreal kPadding = 12;
constexpr qreal kSpacing = 12;
constexpr qreal kMarkWidth = 64;
constexpr int kHeight = 40;

// Used for both measuring and drawing, so the width in the size hint matches the text on screen.
QFont nameFont(const RcloneInstall& install)
{
    return install.origin == RcloneInstall::Origin::ferrow ? Fonts::face(Fonts::Face::latoRegular, 15)
                                                           : Fonts::figures(15);
}

QFont markFont()
{
    return Fonts::tracked(Fonts::Face::latoBold, 13, 1.82);
}

QString versionText(const RcloneInstall& install)
{
    return u"v"_s + install.version;
}

} // namespace

InstallRow::InstallRow(const ViewEnv& env, RcloneInstall install, bool inUse, QWidget* parent)
    : BrandControl(env, 1.0, parent), m_install(std::move(install)), m_inUse(inUse)
{
    // The name is read from the stored install, which the initialiser list has already filled; the
    // parameter has been moved from by now.
    setAccessibleName(name());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

QString InstallRow::name() const
{
    return m_install.origin == RcloneInstall::Origin::ferrow ? u"Ferrow"_s : m_install.url;
}

QColor InstallRow::fill() const
{
    // Being in use comes before hovering, so the row of the running program does not change under
    // the pointer.
    if (m_inUse)
        return Palette::panel2();
    return hovering() ? Palette::panel() : Palette::inset();
}

std::optional<TipText> InstallRow::tip() const
{
    const QString text = m_install.origin == RcloneInstall::Origin::ferrow
                             ? u"The copy of rclone this app keeps for itself, at "_s + m_install.url + u"."_s
                             : u"Choose which copy of rclone this app runs."_s;
    return TipText{text, std::nullopt, TipSide::below};
}

QSize InstallRow::sizeHint() const
{
    const qreal name = BrandText::measure(this->name(), nameFont(m_install)).width();
    const qreal version = BrandText::measure(versionText(m_install), Fonts::figures(15)).width();
    // A name 100 wide and a version 50 wide ask for 24 + 100 + 36 + 50 + 64 = 274. The mark's
    // column is counted even when the row is not in use.
    return QSize(static_cast<int>(std::ceil(2 * kPadding + name + 3 * kSpacing + version + kMarkWidth)),
                 kHeight);
}

QSize InstallRow::minimumSizeHint() const
{
    const qreal version = BrandText::measure(versionText(m_install), Fonts::figures(15)).width();
    // The name gives way first: 48 stands in for its width, so with a version 50 wide the row can
    // shrink to 222.
    return QSize(static_cast<int>(std::ceil(2 * kPadding + 48 + 3 * kSpacing + version + kMarkWidth)),
                 kHeight);
}

void InstallRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, fill());

    // At a width of 274 with a version 50 wide, the inside runs from 12 to 262, the mark starts at
    // 198, the version at 136, and the name gets 12 to 124.
    const QRectF inner = QRectF(rect()).adjusted(kPadding, 0, -kPadding, 0);
    const QRectF mark(inner.right() - kMarkWidth, inner.top(), kMarkWidth, inner.height());
    if (m_inUse)
        BrandText::draw(painter, mark, u"In use"_s, markFont(), Palette::text(),
                        Qt::AlignRight | Qt::AlignVCenter, 1, Cut::none);
    const QString version = versionText(m_install);
    // Rounded up so that a fraction of a pixel is not missing from the rectangle, as the version
    // is drawn without shortening.
    const qreal versionWidth = std::ceil(BrandText::measure(version, Fonts::figures(15)).width());
    const QRectF versionRect(mark.left() - kSpacing - versionWidth, inner.top(), versionWidth,
                             inner.height());
    BrandText::draw(painter, versionRect, version, Fonts::figures(15), Palette::textSecondary(),
                    Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
    // The spacer between name and version is at least 12 points.
    const QRectF nameRect(inner.left(), inner.top(),
                          std::max<qreal>(0, versionRect.left() - kSpacing - inner.left()), inner.height());
    // Cut in the middle, so a long path keeps both its beginning and the program's file name. On a
    // very narrow row the width is held at zero rather than going negative.
    BrandText::draw(painter, nameRect, name(), nameFont(m_install),
                    m_inUse ? Palette::text() : Palette::textSecondary(), Qt::AlignLeft | Qt::AlignVCenter, 1,
                    Cut::middle);
}

void InstallRow::enterEvent(QEnterEvent* event)
{
    BrandControl::enterEvent(event);
    // The fill depends on hovering, so the row has to be repainted when the pointer comes and
    // again when it goes.
    update();
}

void InstallRow::leaveEvent(QEvent* event)
{
    BrandControl::leaveEvent(event);
    update();
}

} // namespace Ferrow
