#include "Ferrow/Brand/Frames.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipLayer.h"
#include "Ferrow/Brand/Palette.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace Ferrow {

InsetWell::InsetWell(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void InsetWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, Palette::inset());
}

namespace {

// A symbol on its own, in the square frame every symbol of its size takes.
class GlyphBox final : public QWidget {
public:
    GlyphBox(QString name, qreal size, QColor color, QWidget* parent)
        : QWidget(parent), m_name(std::move(name)), m_size(size), m_color(std::move(color))
    {
        const int side = static_cast<int>(std::ceil(Glyph::frame(size).width()));
        setFixedSize(side, side);
    }
    void set(QString name, QColor color)
    {
        m_name = std::move(name);
        m_color = std::move(color);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Glyph::paint(painter, QRectF(rect()).center(), m_name, m_size, m_color);
    }

private:
    QString m_name;
    qreal m_size;
    QColor m_color;
};

} // namespace

SheetFrame::SheetFrame(const ViewEnv& env, Look look, QWidget* content, QWidget* parent)
    : QDialog(parent), m_picture(env.isSnapshot)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(look.title);
    setFixedWidth(look.width);
    QPalette p = palette();
    p.setColor(QPalette::Window, Palette::panel());
    setPalette(p);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(10);
    m_icon = new GlyphBox(look.icon.value_or(QString()), 18, look.iconColor.value_or(Palette::text()), this);
    m_icon->setVisible(look.icon.has_value());
    heading->addWidget(m_icon, 0, Qt::AlignVCenter);
    const bool whole = look.titleLines <= 0;
    m_title = new BrandLabel(look.title,
                             {Fonts::face(Fonts::Face::latoBold, 18), Palette::text(),
                              whole ? 1000 : look.titleLines, whole ? Cut::none : Cut::end,
                              Qt::AlignLeft | Qt::AlignVCenter, 0},
                             this);
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    heading->addWidget(m_title, 1);
    column->addLayout(heading);
    if (content) {
        content->setParent(this);
        column->addWidget(content);
        m_content = content;
    }
    m_layer = new HelpTipLayer(*this, env);
    fitHeight();
}

void SheetFrame::setHeading(const QString& title, const std::optional<QString>& icon,
                            const std::optional<QColor>& iconColor)
{
    setWindowTitle(title);
    m_title->setText(title);
    static_cast<GlyphBox*>(m_icon)->set(icon.value_or(QString()), iconColor.value_or(Palette::text()));
    m_icon->setVisible(icon.has_value());
}

void SheetFrame::setFoot(QWidget* foot)
{
    m_foot = foot;
    if (m_body && foot) {
        const bool shown = !foot->isHidden();
        layout()->addWidget(foot);
        foot->setVisible(shown);
    }
}

bool SheetFrame::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        fitHeight();
    else if (event->type() == QEvent::Resize)
        keepOnScreen();
    return handled;
}

bool SheetFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Inside the scroll area the content's own changes of size reach the sheet only here.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &SheetFrame::fitHeight, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

namespace {

// The least room below its top that a sheet grows into; with less, it rises instead.
constexpr int kLeastRoom = 320;

int heightAt(const QWidget& widget, int width)
{
    const QLayout* layout = widget.layout();
    if (layout && layout->hasHeightForWidth())
        return layout->totalHeightForWidth(width);
    return layout ? layout->totalSizeHint().height() : widget.sizeHint().height();
}

} // namespace

void SheetFrame::fitHeight()
{
    QLayout* column = layout();
    if (!column)
        return;
    const auto total = [&] {
        return column->hasHeightForWidth() ? column->totalHeightForWidth(width())
                                           : column->totalSizeHint().height();
    };
    const std::optional<int> most = room();
    if (!m_body && m_content && most && total() > *most)
        startScrolling();
    if (m_body) {
        // The content as tall as it asks while that fits; otherwise what the heading and foot leave.
        const QMargins margins = column->contentsMargins();
        const int content = heightAt(*m_content, width() - margins.left() - margins.right());
        const int others = total() - m_body->minimumHeight();
        const int body = most && others + content > *most ? std::max(*most - others, 80) : content;
        if (body != m_body->minimumHeight())
            m_body->setFixedHeight(body);
        // A content that grew while the body kept its height needs its scroll range renewed.
        if (content != m_contentHeight) {
            m_contentHeight = content;
            QCoreApplication::postEvent(m_body, new QEvent(QEvent::LayoutRequest));
        }
    }
    const int height = total();
    if (height > 0 && height != this->height())
        setFixedHeight(height);
    keepOnScreen();
}

std::optional<int> SheetFrame::room() const
{
    const QScreen* on = screen();
    // A picture draws the whole sheet, however tall.
    if (!isVisible() || !on || m_picture)
        return std::nullopt;
    // The sheet keeps its top where it opened: it may grow down to the free area's bottom, less the
    // window manager's border below it, and scrolls inside past that. Should that leave too little,
    // the whole free area's height and keepOnScreen's rise stand in.
    const QRect free = on->availableGeometry();
    const int below = frameGeometry().bottom() - geometry().bottom();
    const int whole = free.height() - (frameGeometry().height() - geometry().height());
    const int fromTop = free.bottom() - geometry().top() - below + 1;
    return fromTop >= std::min(whole, kLeastRoom) ? fromTop : whole;
}

void SheetFrame::startScrolling()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    const int at = column->indexOf(m_content);
    m_body = new QScrollArea(this);
    m_body->setObjectName(QStringLiteral("sheetBody"));
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->setFocusPolicy(Qt::NoFocus);
    m_body->setWidgetResizable(true);
    m_body->setFixedHeight(0);
    m_body->setWidget(m_content);
    // The sheet's own colour shows through, as it did before the content scrolled.
    m_body->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    column->insertWidget(at, m_body);
    // Shown at once, not when the event loop comes round, so the height fitted next counts them.
    m_body->show();
    if (m_foot) {
        const bool shown = !m_foot->isHidden();
        column->addWidget(m_foot);
        m_foot->setVisible(shown);
    }
    m_content->installEventFilter(this);
}

void SheetFrame::keepOnScreen()
{
    const QScreen* on = screen();
    if (!isVisible() || !on)
        return;
    // A sheet grows downward and scrolls once it reaches the free area's bottom (room); only one that
    // opened too low for that rises, never above the free area's top.
    const QRect room = on->availableGeometry();
    const QRect frame = frameGeometry();
    const int over = frame.bottom() - room.bottom();
    const int rise = std::min(over, frame.top() - room.top());
    if (over > 0 && rise > 0)
        move(pos() - QPoint(0, rise));
}

Notice::Notice(QString text, bool problem, std::optional<QString> icon, QWidget* actions, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);
    column->addStretch(1);
    if (icon)
        column->addWidget(new GlyphBox(*icon, 24, problem ? Palette::flag() : Palette::textTertiary(), this),
                          0, Qt::AlignHCenter);
    m_label = new BrandLabel(std::move(text),
                             {Fonts::face(Fonts::Face::latoRegular, 15),
                              problem ? Palette::flag() : Palette::textSecondary(), 1000, Cut::none,
                              Qt::AlignHCenter | Qt::AlignTop, 460},
                             this);
    m_label->setObjectName(QStringLiteral("noticeText"));
    column->addWidget(m_label);
    if (actions) {
        actions->setParent(this);
        column->addWidget(actions, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(m_label->text());
}

namespace {

QFont eyebrowFont()
{
    return Fonts::tracked(Fonts::Face::latoBold, 13, 1.82);
}

} // namespace

Eyebrow::Eyebrow(QString text, QColor color, std::optional<QString> icon, std::optional<QColor> iconColor,
                 QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_color(std::move(color)), m_icon(std::move(icon)),
      m_iconColor(std::move(iconColor))
{
    setAccessibleName(m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Eyebrow::sizeHint() const
{
    const QSizeF text = BrandText::measure(m_text.toUpper(), eyebrowFont());
    const qreal icon = m_icon ? Glyph::frame(13).width() + 6 : 0;
    return QSize(
        static_cast<int>(std::ceil(text.width() + icon)),
        static_cast<int>(std::ceil(std::max(text.height(), m_icon ? Glyph::frame(13).height() : 0))));
}

void Eyebrow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    qreal x = 0;
    if (m_icon) {
        Glyph::paint(painter, QPointF(Glyph::frame(13).width() / 2, height() / 2.0), *m_icon, 13,
                     m_iconColor.value_or(m_color));
        x = Glyph::frame(13).width() + 6;
    }
    BrandText::draw(painter, QRectF(x, 0, width() - x, height()), m_text.toUpper(), eyebrowFont(), m_color,
                    Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
}

Hairline::Hairline(bool vertical, QWidget* parent) : QWidget(parent), m_vertical(vertical)
{
    if (vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::divider());
}

namespace {

struct LockupParts {
    QFont regular, black, product;
    QString before, after, name;
    qreal ascent, descent, width;
};

LockupParts lockupParts(qreal m)
{
    LockupParts parts{Fonts::face(Fonts::Face::latoRegular, m),
                      Fonts::face(Fonts::Face::latoBlack, m),
                      Fonts::tracked(Fonts::Face::barlowSemiBold, 0.85327 * m, 0.1 * 0.85327 * m),
                      QStringLiteral("hal."),
                      QStringLiteral("vane"),
                      QStringLiteral("Ferrow").toUpper(),
                      0,
                      0,
                      0};
    const QFontMetricsF r(parts.regular), b(parts.black), p(parts.product);
    parts.ascent = std::max({r.ascent(), b.ascent(), p.ascent(), 0.7233 * m - 0.0516 * m});
    parts.descent = std::max({r.descent(), b.descent(), p.descent(), 0.0516 * m});
    parts.width = r.horizontalAdvance(parts.before) + b.horizontalAdvance(parts.after) + 0.9815 * m +
                  0.0605 * m + 0.995 * m + p.horizontalAdvance(parts.name);
    return parts;
}

} // namespace

Lockup::Lockup(qreal mark, QWidget* parent) : QWidget(parent), m_mark(mark)
{
    setAccessibleName(QStringLiteral("hal.vane, Ferrow"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Lockup::sizeHint() const
{
    const LockupParts parts = lockupParts(m_mark);
    return QSize(static_cast<int>(std::ceil(parts.width)),
                 static_cast<int>(std::ceil(parts.ascent + parts.descent)));
}

void Lockup::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal m = m_mark;
    const LockupParts parts = lockupParts(m);
    const qreal baseline = (height() - parts.ascent - parts.descent) / 2 + parts.ascent;
    painter.setPen(Palette::text());
    qreal x = 0;
    painter.setFont(parts.regular);
    painter.drawText(QPointF(x, baseline), parts.before);
    x += QFontMetricsF(parts.regular).horizontalAdvance(parts.before);
    painter.setFont(parts.black);
    painter.drawText(QPointF(x, baseline), parts.after);
    x += QFontMetricsF(parts.black).horizontalAdvance(parts.after) + 0.9815 * m;
    painter.fillRect(QRectF(x, baseline + 0.0516 * m - 0.7233 * m, 0.0605 * m, 0.7233 * m), Palette::text());
    x += 0.0605 * m + 0.995 * m;
    painter.setFont(parts.product);
    painter.drawText(QPointF(x, baseline), parts.name);
}

} // namespace Ferrow
