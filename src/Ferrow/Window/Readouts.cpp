#include "Ferrow/Window/Readouts.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Window/UpdateCorner.h"
#include "RcloneKit/Util/Format.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

using namespace RcloneKit;

namespace Ferrow {

namespace {

constexpr qreal symbolSize = 15;
constexpr int gap = 6;
constexpr int between = 18;

int symbolSide()
{
    return int(std::ceil(Glyph::frame(symbolSize).width()));
}

QFont figures()
{
    return Fonts::figures(15);
}

QFont boldFigures()
{
    return Fonts::figures(15, QFont::DemiBold);
}

} // namespace

namespace ReadoutText {

QString speed(double bytesPerSecond)
{
    return Format::rate(bytesPerSecond);
}

std::optional<qint64> startsIn(const std::optional<QDateTime>& start, const QDateTime& now)
{
    if (!start)
        return std::nullopt;
    const qint64 ms = now.msecsTo(*start);
    return ms <= 0 ? 0 : (ms + 999) / 1000;
}

QString countdown(qint64 seconds)
{
    return QStringLiteral("Starts in ") + Format::hms(seconds);
}

QString problems(int count)
{
    return Format::number(count);
}

QString problemsSpoken(int count)
{
    return Format::number(count) + QStringLiteral(" problems");
}

QString status(int active)
{
    return active <= 0 ? QStringLiteral("Status") : QStringLiteral("Status ") + QString::number(active);
}

} // namespace ReadoutText

ReadoutItem::ReadoutItem(const ViewEnv& env, QString symbol, QColor symbolColor, QColor textColor,
                         QString tip, QWidget* parent)
    : QWidget(parent), m_symbol(std::move(symbol)), m_symbolColor(std::move(symbolColor)),
      m_textColor(std::move(textColor))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (env.tips)
        env.tips->attach(*this, [tip] { return std::optional<TipText>(TipText{tip, std::nullopt}); });
}

void ReadoutItem::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_size.reset();
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize ReadoutItem::sizeHint() const
{
    if (!m_size) {
        const QSizeF text = BrandText::measure(m_text, figures());
        m_size = QSize(symbolSide() + gap + int(std::ceil(text.width())),
                       std::max(symbolSide(), int(std::ceil(text.height()))));
    }
    return *m_size;
}

void ReadoutItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = symbolSide();
    Glyph::paint(painter, QPointF(side / 2.0, height() / 2.0), m_symbol, symbolSize, m_symbolColor);
    BrandText::draw(painter, QRectF(side + gap, 0, width() - side - gap, height()), m_text, figures(),
                    m_textColor, Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::end);
}

ProblemsButton::ProblemsButton(const ViewEnv& env, QWidget* parent) : BrandControl(env, 0.97, parent)
{
    setObjectName(QStringLiteral("problems"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCount(0);
}

void ProblemsButton::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    setAccessibleName(ReadoutText::problemsSpoken(count));
    updateGeometry();
    update();
}

std::optional<TipText> ProblemsButton::tip() const
{
    return TipText{QStringLiteral("Something did not work. Open Status to read why."), std::nullopt};
}

QSize ProblemsButton::sizeHint() const
{
    const QSizeF text = BrandText::measure(ReadoutText::problems(m_count), boldFigures());
    return QSize(symbolSide() + gap + int(std::ceil(text.width())),
                 std::max(36, int(std::ceil(text.height()))));
}

void ProblemsButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    applyPress(painter);
    const int side = symbolSide();
    Glyph::paint(painter, QPointF(side / 2.0, height() / 2.0),
                 QStringLiteral("exclamationmark.triangle.fill"), symbolSize, Palette::flag());
    BrandText::draw(painter, QRectF(side + gap, 0, width() - side - gap, height()),
                    ReadoutText::problems(m_count), boldFigures(), Palette::flag(),
                    Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
}

Readouts::Readouts(const ViewEnv& env, AppModel& app, QWidget* parent) : QWidget(parent), m_app(app)
{
    setObjectName(QStringLiteral("readouts"));
    m_speed = new ReadoutItem(env, QStringLiteral("arrow.up.arrow.down"), Palette::motion(), Palette::text(),
                              QStringLiteral("How fast everything that is moving is going, together."), this);
    m_speed->setObjectName(QStringLiteral("speed"));
    m_countdown =
        new ReadoutItem(env, QStringLiteral("timer"), Palette::textSecondary(), Palette::textSecondary(),
                        QStringLiteral("When the next scheduled upload starts."), this);
    m_countdown->setObjectName(QStringLiteral("countdown"));
    m_note = new ReadoutItem(env, QStringLiteral("arrow.down.circle"), Palette::textSecondary(),
                             Palette::textSecondary(),
                             QStringLiteral("rclone is being updated. The details are in Settings."), this);
    m_note->setObjectName(QStringLiteral("rcloneNote"));
    m_note->setText(QStringLiteral("Updating rclone"));
    connect(&m_app, &AppModel::changed, this, [this] {
        if (m_updating == isUpdating())
            return;
        m_updating = isUpdating();
        updateGeometry();
        place();
    });
    m_updating = isUpdating();
    if (AppUpdateModel* appUpdates = m_app.appUpdates()) {
        m_corner = new UpdateCorner(env, *appUpdates, this);
        // Queued: the offer's alert runs its own event loop, never inside the click's handling.
        connect(
            m_corner, &UpdateCorner::installAsked, this,
            [this] {
                if (InstallForUser* offer = m_app.installForUser())
                    offer->offer(QStringLiteral("banner"));
            },
            Qt::QueuedConnection);
        connect(appUpdates, &AppUpdateModel::changed, this, [this] {
            m_corner->refresh();
            updateGeometry();
            place();
        });
    }
    m_problems = new ProblemsButton(env, this);
    connect(m_problems, &ProblemsButton::clicked, this, [this] { m_app.setShowTransfers(true); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFigures(0, 0);
}

void Readouts::setFigures(double speed, int problems, std::optional<qint64> startsIn)
{
    m_speedValue = speed;
    m_problemCount = problems;
    m_startsIn = startsIn;
    m_speed->setText(ReadoutText::speed(speed));
    if (startsIn)
        m_countdown->setText(ReadoutText::countdown(*startsIn));
    m_problems->setCount(problems);
    // New figures come with every change of a job; a new layout of the whole window only when they
    // need another room.
    const QSize hint = sizeHint();
    const QSize minimum = minimumSizeHint();
    if (hint != m_toldHint || minimum != m_toldMinimum) {
        m_toldHint = hint;
        m_toldMinimum = minimum;
        updateGeometry();
    }
    place();
}

bool Readouts::isUpdating() const
{
    using Kind = RcloneKit::UpdateState::Kind;
    const UpdateModel* updates = m_app.updates();
    if (!updates)
        return false;
    const Kind kind = updates->state().kind();
    return kind == Kind::downloading || kind == Kind::verifying || kind == Kind::installing;
}

bool Readouts::showsRcloneNote() const
{
    return m_note->isVisibleTo(this);
}

int Readouts::rowWidth(bool withSpeed, bool withNote, bool withCountdown, bool cornerLeast) const
{
    QList<int> widths;
    if (withSpeed && m_speedValue > 0)
        widths.append(m_speed->sizeHint().width());
    if (withNote && m_updating)
        widths.append(m_note->sizeHint().width());
    if (m_corner && !m_corner->isEmpty())
        widths.append((cornerLeast ? m_corner->minimumSizeHint() : m_corner->sizeHint()).width());
    if (withCountdown && m_startsIn)
        widths.append(m_countdown->sizeHint().width());
    if (m_problemCount >= 1)
        widths.append(m_problems->sizeHint().width());
    int sum = 0;
    for (int w : widths)
        sum += w;
    return widths.isEmpty() ? 0 : sum + between * int(widths.size() - 1);
}

bool Readouts::showsSpeed() const
{
    return m_speed->isVisibleTo(this);
}

bool Readouts::showsCountdown() const
{
    return m_countdown->isVisibleTo(this);
}

int Readouts::rowHeight() const
{
    // The update corner's button stands taller than the items.
    return m_corner && !m_corner->isEmpty() ? std::max(36, m_corner->sizeHint().height()) : 36;
}

QSize Readouts::sizeHint() const
{
    return QSize(rowWidth(true, true, true), rowHeight());
}

QSize Readouts::minimumSizeHint() const
{
    return QSize(rowWidth(false, false, false, true), rowHeight());
}

void Readouts::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void Readouts::place()
{
    // The rclone note gives way first, then the speed, then the countdown; the problems always stay.
    bool speed = false;
    bool note = false;
    bool countdown = false;
    if (rowWidth(true, true, true) <= width()) {
        speed = m_speedValue > 0;
        note = m_updating;
        countdown = m_startsIn.has_value();
    } else if (rowWidth(true, false, true) <= width()) {
        speed = m_speedValue > 0;
        countdown = m_startsIn.has_value();
    } else if (rowWidth(false, false, true) <= width()) {
        countdown = m_startsIn.has_value();
    }
    const bool problems = m_problemCount >= 1;
    // Laid from the right edge, so that what stays keeps its place next to the buttons.
    int x = width();
    if (problems) {
        const QSize size = m_problems->sizeHint();
        x -= size.width();
        m_problems->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        x -= between;
    }
    if (countdown) {
        const QSize size = m_countdown->sizeHint();
        x -= size.width();
        m_countdown->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        x -= between;
    }
    const bool corner = m_corner && !m_corner->isEmpty();
    if (corner) {
        // The update's note gives way to what is left of the row, cut at its end; its tip says it whole.
        const QSize size = m_corner->sizeHint();
        const int w =
            std::clamp(x, std::min(size.width(), m_corner->minimumSizeHint().width()), size.width());
        x -= w;
        m_corner->setGeometry(x, (height() - size.height()) / 2, w, size.height());
        x -= between;
    }
    if (note) {
        const QSize size = m_note->sizeHint();
        x -= size.width();
        m_note->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        x -= between;
    }
    if (speed) {
        const QSize size = m_speed->sizeHint();
        x -= size.width();
        m_speed->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
    }
    m_note->setVisible(note);
    if (m_corner)
        m_corner->setVisible(corner);
    m_problems->setVisible(problems);
    m_speed->setVisible(speed);
    m_countdown->setVisible(countdown);
}

} // namespace Ferrow
