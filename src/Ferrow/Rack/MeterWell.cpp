#include "Ferrow/Rack/MeterWell.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/FirstFit.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RackPieces.h"
#include "RcloneKit/Transfer/TransferTips.h"
#include "RcloneKit/Util/Format.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>

using namespace Qt::StringLiterals;
using RcloneKit::MeterFigures;

namespace Ferrow {

namespace MeterInk {
QColor caveat()
{
    return Palette::text();
}
QColor label()
{
    return Palette::textSecondary();
}
QColor moving()
{
    return Palette::motion();
}
} // namespace MeterInk

namespace {

QBoxLayout* bare(QBoxLayout* layout, int spacing)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

BrandLabel* oneLine(const QString& text, const QFont& font, const QColor& colour)
{
    return new BrandLabel(text, {font, colour, 1, Cut::none, Qt::AlignLeft | Qt::AlignVCenter, 0});
}

BrandLabel* wrapped(const QString& text, const QFont& font, const QColor& colour, int lines, Cut cut)
{
    auto* label = new BrandLabel(text, {font, colour, lines, cut, Qt::AlignLeft | Qt::AlignTop, 0});
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    return label;
}

// A row of LEDs with their words, kept at its ideal size.
QWidget* activity(const QStringList& words)
{
    auto* group = new QWidget;
    auto* row = bare(new QHBoxLayout(group), 8);
    for (const QString& word : words) {
        auto* pair = bare(new QHBoxLayout, 6);
        pair->addWidget(new LED, 0, Qt::AlignVCenter);
        pair->addWidget(new PlateText(word, MeterInk::moving()), 0, Qt::AlignVCenter);
        row->addLayout(pair);
    }
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return group;
}

QWidget* scaleText(const MeterFigures& figures)
{
    return oneLine(RcloneKit::Readout::gbNumber(figures.cap) + u" GB / 24 H"_s, Fonts::figures(13),
                   Palette::textSecondary());
}

} // namespace

FirstFit* meterScale(const MeterFigures& figures)
{
    QStringList words;
    if (figures.uploading)
        words.append(u"Uploading"_s);
    if (figures.downloading)
        words.append(u"Downloading"_s);

    auto* one = new QWidget;
    auto* oneRow = bare(new QHBoxLayout(one), 6);
    if (!words.isEmpty())
        oneRow->addWidget(activity(words), 0, Qt::AlignVCenter);
    oneRow->addStretch(1);
    oneRow->addWidget(scaleText(figures), 0, Qt::AlignVCenter);
    QList<QWidget*> candidates{one};

    if (words.size() > 1) {
        auto* two = new QWidget;
        auto* column = bare(new QVBoxLayout(two), 2);
        auto* top = bare(new QHBoxLayout, 6);
        top->addWidget(activity(words.mid(0, 1)), 0, Qt::AlignVCenter);
        top->addStretch(1);
        top->addWidget(scaleText(figures), 0, Qt::AlignVCenter);
        column->addLayout(top);
        column->addWidget(activity(words.mid(1)), 0, Qt::AlignLeft);
        candidates.append(two);

        auto* three = new QWidget;
        auto* stacked = bare(new QVBoxLayout(three), 2);
        for (const QString& word : words)
            stacked->addWidget(activity({word}), 0, Qt::AlignLeft);
        auto* bottom = bare(new QHBoxLayout, 0);
        bottom->addStretch(1);
        bottom->addWidget(scaleText(figures), 0, Qt::AlignVCenter);
        stacked->addLayout(bottom);
        candidates.append(three);
    }
    return new FirstFit(candidates);
}

namespace {

// A row of two parts pushed apart, else the two in a column. Each part is made for its arrangement
// (`across` in the row), so a part that stands at the row's trailing end can lead in the column.
QWidget* rowOrColumn(const std::function<QWidget*(bool across)>& first,
                     const std::function<QWidget*(bool across)>& second, Qt::Alignment rowAlign,
                     int rowSpacing, int columnSpacing)
{
    auto* row = new QWidget;
    auto* across = bare(new QHBoxLayout(row), rowSpacing);
    across->addWidget(first(true), 0, rowAlign);
    across->addStretch(1);
    across->addWidget(second(true), 0, rowAlign);
    auto* column = new QWidget;
    auto* down = bare(new QVBoxLayout(column), columnSpacing);
    down->addWidget(first(false), 0, Qt::AlignLeft);
    down->addWidget(second(false), 0, Qt::AlignLeft);
    return new FirstFit({row, column});
}

QWidget* readout(const MeterFigures& figures)
{
    const QFont font = Fonts::figures(15, QFont::Bold);
    const QString used = RcloneKit::Readout::usedNumber(figures.used, figures.cap) + u" of "_s +
                         RcloneKit::Readout::gbNumber(figures.cap) + u" GB"_s;
    const QColor leftColour = figures.isOver() ? Palette::flag() : Palette::text();
    return rowOrColumn([=](bool) { return oneLine(used, font, Palette::text()); },
                       [=](bool) { return oneLine(figures.leftWords(), font, leftColour); }, Qt::AlignVCenter,
                       8, 2);
}

// "This app only" and "Estimate" pushed apart, or one over the other where the well is narrow.
QWidget* plates()
{
    return rowOrColumn([](bool) { return new PlateText(u"This app only"_s, MeterInk::caveat()); },
                       [](bool) { return new PlateText(u"Estimate"_s, MeterInk::caveat()); },
                       Qt::AlignVCenter, 8, 4);
}

QWidget* timeCell(const QString& caption, const std::optional<QDateTime>& when, const QDateTime& now,
                  const QTimeZone& zone, Qt::Alignment align)
{
    auto* cell = new QWidget;
    auto* column = bare(new QVBoxLayout(cell), 4);
    column->addWidget(new PlateText(caption, MeterInk::label()), 0, align);
    const QString value = when ? RcloneKit::DayClock::words(*when, now, zone) : u"-"_s;
    column->addWidget(oneLine(value, Fonts::face(Fonts::Face::latoRegular, 15), Palette::text()), 0, align);
    return cell;
}

QWidget* times(const MeterFigures& figures, const QDateTime& now, const QTimeZone& zone)
{
    const bool over = figures.isOver();
    const auto since = [=](bool) { return timeCell(u"Since"_s, figures.since, now, zone, Qt::AlignLeft); };
    // At the row's end the second cell is flush right; in the column it leads as the first does.
    const auto second = [=](bool across) {
        const Qt::Alignment align = across ? Qt::AlignRight : Qt::AlignLeft;
        return over ? timeCell(u"Back under"_s, figures.backUnderAt, now, zone, align)
                    : timeCell(u"Frees up"_s, figures.oldestOutAt, now, zone, align);
    };
    return rowOrColumn(since, second, Qt::AlignTop, 8, 8);
}

// The stop block's glyph, 2 points below the block's top.
class StopGlyph final : public QWidget {
public:
    StopGlyph() { setFixedSize(Glyph::frame(13).toSize() + QSize(0, 2)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Glyph::paint(painter, QPointF(width() / 2.0, 2 + Glyph::frame(13).height() / 2),
                     u"exclamationmark.triangle.fill"_s, 13, Palette::flag());
    }
};

} // namespace

MeterWell::MeterWell(const ViewEnv& env, Look look, QWidget* parent)
    : QWidget(parent), m_env(env), m_look(std::move(look))
{
    const MeterFigures& f = m_look.figures;
    auto* column = bare(new QVBoxLayout(this), 10);
    column->setContentsMargins(18, 14, 18, 14);

    auto* heading = new QWidget;
    auto* headingColumn = bare(new QVBoxLayout(heading), 10);
    headingColumn->addWidget(wrapped(NameWrap::breakable(m_look.title),
                                     Fonts::face(Fonts::Face::latoBold, 15), Palette::text(), 2,
                                     Cut::middle));
    headingColumn->addWidget(plates());
    if (m_look.alone)
        headingColumn->addWidget(new PlateText(u"This remote only"_s, MeterInk::caveat()));
    column->addWidget(block(heading, RcloneKit::Tip::meterScope(m_look.limitGB, m_look.alone)));

    if (f.stopAt) {
        auto* stop = new QWidget;
        auto* row = bare(new QHBoxLayout(stop), 6);
        row->addWidget(new StopGlyph, 0, Qt::AlignTop);
        row->addWidget(wrapped(u"Google said stop "_s +
                                   RcloneKit::DayClock::stopWhen(*f.stopAt, m_look.now, m_look.zone),
                               Fonts::face(Fonts::Face::latoBold, 15), Palette::flag(), 2, Cut::end),
                       1);
        column->addWidget(block(stop,
                                u"Google refused an upload at this time. It says the same when requests come "
                                u"too fast, so this is not proof the limit was reached."_s));
    }

    auto* level = new QWidget;
    auto* levelColumn = bare(new QVBoxLayout(level), 10);
    auto* barAndScale = bare(new QVBoxLayout, 4);
    const double fraction =
        f.cap < 1 ? 0 : std::clamp(static_cast<double>(f.used) / static_cast<double>(f.cap), 0.0, 1.0);
    barAndScale->addWidget(
        new LevelBar(env, {fraction, f.isOver(), f.uploading, 262, 8, true, Palette::panel2(), 0}), 0,
        Qt::AlignLeft);
    m_scale = meterScale(f);
    barAndScale->addWidget(m_scale);
    levelColumn->addLayout(barAndScale);
    levelColumn->addWidget(readout(f));
    if (const auto full = f.fullnessWords())
        levelColumn->addWidget(oneLine(*full, Fonts::face(Fonts::Face::latoBold, 15), Palette::text()));
    column->addWidget(block(level, RcloneKit::Tip::meter(m_look.limitGB, f.mood())));

    auto* timesBlock = new QWidget;
    auto* timesColumn = bare(new QVBoxLayout(timesBlock), 10);
    timesColumn->addWidget(times(f, m_look.now, m_look.zone));
    if (f.downloaded >= 1)
        timesColumn->addWidget(oneLine(u"Downloaded "_s + RcloneKit::Readout::gb(f.downloaded),
                                       Fonts::face(Fonts::Face::latoRegular, 15), Palette::textSecondary()));
    const QString timesTip =
        f.isOver()
            ? u"Since is when this app first moved data for this account in the last 24 hours. Back under is "
              u"when enough uploads have aged out to be under the limit."_s
            : u"Since is when this app first moved data for this account in the last 24 hours. Frees up is "
              u"when the oldest counted upload stops counting."_s;
    column->addWidget(block(timesBlock, timesTip));
    column->addStretch(1);

    setAccessibleName(f.spoken(m_look.title, m_look.limitGB, m_look.now, m_look.alone, m_look.zone));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QWidget* MeterWell::block(QWidget* content, QString tip)
{
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_blocks.append(content);
    m_tips.append(tip);
    if (m_env.tips) {
        // The times block opens its bubble above itself; the others below.
        const TipSide side =
            m_blocks.size() > 1 && tip.startsWith(u"Since is"_s) ? TipSide::above : TipSide::below;
        m_env.tips->attach(*content, [tip, side] {
            return std::optional<TipText>(TipText{tip, std::nullopt, side});
        });
    }
    return content;
}

QString MeterWell::blockTip(int index) const
{
    return m_tips.value(index);
}

int MeterWell::scaleArrangement() const
{
    return m_scale ? m_scale->shownIndex() : 0;
}

void MeterWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::inset());
}

} // namespace Ferrow
