#include "Ferrow/Snapshots/MeterStates.h"

#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/MeterWell.h"
#include "Ferrow/Snapshots/SampleWords.h"

#include <QBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <algorithm>
#include <numeric>

using RcloneKit::MeterFigures;

namespace Ferrow::Snapshot {

namespace {

constexpr int cellWidth = 298;
constexpr int kMargin = 24;
constexpr int kSpacing = 18;
constexpr qint64 cap = 750'000'000'000;

QWidget* cell(QWidget* parent, const QString& title, QWidget* body)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new Eyebrow(title, Palette::textSecondary(), std::nullopt, std::nullopt, box), 0,
                      Qt::AlignLeft);
    body->setParent(box);
    body->setFixedWidth(cellWidth);
    column->addWidget(body, 0, Qt::AlignLeft);
    return box;
}

} // namespace

QList<MeterStates::State> MeterStates::states(const QDateTime& now)
{
    struct Row {
        const char* title;
        QString label;
        qint64 used, limit, downloaded;
        qint64 since;
        std::optional<qint64> oldestOut, backUnder, stop;
        bool uploading, downloading, alone;
    };
    const QString studio = Words::studio();
    const std::nullopt_t none = std::nullopt;
    const QList<Row> rows{
        {"1 Counting", studio, 312'000'000'000, cap, 86'000'000'000, -18'000, 68'400, none, none, false,
         false, false},
        {"2 Nearly full (75 percent or more)", studio, 585'000'000'000, cap, 86'000'000'000, -18'000, 68'400,
         none, none, false, false, false},
        {"3 Over the estimate", studio, 796'000'000'000, cap, 86'000'000'000, -18'000, 68'400, 12'600, none,
         false, false, false},
        {"4 Google said stop, estimate over", studio, 796'000'000'000, cap, 86'000'000'000, -82'800, 3'600,
         12'600, -72'000, false, false, false},
        {"5 An upload is moving", studio, 312'000'000'000, cap, 86'000'000'000, -18'000, 68'400, none, none,
         true, false, false},
        {"6 A download is moving, first transfer", studio, 0, cap, 4'000'000'000, -360, none, none, none,
         false, true, false},
        {"7 Google said stop, estimate under", studio, 438'000'000'000, cap, 0, -18'000, 68'400, none, -1'800,
         false, false, false},
        {"8 Both moving, a remote counted alone (account not known)", QStringLiteral("SharedDrive_Legacy"),
         120'000'000'000, cap, 14'000'000'000, -18'000, 68'400, none, none, true, true, true},
        {"10 A limit of 5000 GB set in Settings, over", Words::longAddress(), 5'400'000'000'000,
         5'000'000'000'000, 1'240'000'000'000, -32'400, 54'000, 64'800, none, false, false, false},
        {"11 Exactly at the cap: full", studio, cap, cap, 0, -43'200, 43'200, none, none, false, false,
         false},
        {"12 Just started: under 50 MB", studio, 20'000'000, cap, 0, -60, 86'400, none, none, true, false,
         false},
        {"13 Within a gigabyte of the cap", studio, 750'300'000'000, cap, 0, -32'400, 54'000, 54'000, none,
         false, false, false}};
    const auto atOffset = [&now](std::optional<qint64> seconds) {
        return seconds ? std::optional<QDateTime>(now.addSecs(*seconds)) : std::nullopt;
    };
    QList<State> out;
    for (const Row& row : rows) {
        MeterFigures figures;
        figures.used = row.used;
        figures.cap = row.limit;
        figures.downloaded = row.downloaded;
        figures.since = now.addSecs(row.since);
        figures.oldestOutAt = atOffset(row.oldestOut);
        figures.backUnderAt = atOffset(row.backUnder);
        figures.stopAt = atOffset(row.stop);
        figures.uploading = row.uploading;
        figures.downloading = row.downloading;
        out.append({QString::fromUtf8(row.title), row.label, figures, row.alone});
    }
    return out;
}

MeterStates::MeterStates(const ViewEnv& env, const QDateTime& now, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("meterStates"));
    // The meters keep their own height: a picture shorter than the columns is cut at its foot, as a
    // long list is, rather than pressing the meters together.
    auto* area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(area);
    m_content = new QWidget();
    m_content->setObjectName(QStringLiteral("meterColumns"));
    m_content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    row->setSpacing(kSpacing);
    for (const State& state : states(now)) {
        auto* well = new MeterWell(
            env, {state.label, state.figures, 750, now, state.alone, QTimeZone::systemTimeZone()});
        m_cells.append(cell(m_content, state.title, well));
    }
    // The state without a meter, last: an empty bar where the meter would be.
    auto* bar = new QWidget();
    bar->setFixedHeight(8);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, Palette::panel());
    bar->setPalette(palette);
    m_cells.append(cell(m_content, QStringLiteral("9 Nothing in 24 hours: no meter"), bar));
    flow(0);
    area->setWidget(m_content);
}

void MeterStates::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    flow(width());
}

void MeterStates::flow(int width)
{
    // The cell without a meter is no wider than the meters: the widths of the states decide.
    const auto widest = [this](int columns) {
        QList<int> widths(columns, 0);
        for (qsizetype i = 0; i + 1 < m_cells.size(); ++i)
            widths[i % columns] = std::max(widths.at(i % columns), m_cells.at(i)->sizeHint().width());
        return std::accumulate(widths.cbegin(), widths.cend(), 2 * kMargin + (columns - 1) * kSpacing);
    };
    int columns = int(m_cells.size());
    while (columns > 2 && widest(columns) > width)
        --columns;
    if (columns == m_columns.size())
        return;
    auto* row = static_cast<QHBoxLayout*>(m_content->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        // The column layouts go; the cells they held stay children of the content.
        if (QLayout* column = item->layout())
            while (QLayoutItem* inner = column->takeAt(0))
                delete inner;
        delete item;
    }
    m_columns.clear();
    for (int c = 0; c < columns; ++c) {
        auto* column = new QVBoxLayout();
        column->setSpacing(kSpacing);
        row->addLayout(column);
        m_columns.append(column);
    }
    row->addStretch(1);
    // The states dealt out in order; the cell without a meter last, in the rightmost of the columns
    // that hold the fewest.
    QList<int> held(columns, 0);
    for (qsizetype i = 0; i + 1 < m_cells.size(); ++i) {
        m_columns.at(i % columns)->addWidget(m_cells.at(i));
        ++held[i % columns];
    }
    const auto fewest = std::min_element(held.crbegin(), held.crend());
    m_columns.at(int(held.crend() - fewest) - 1)->addWidget(m_cells.constLast());
    for (QVBoxLayout* column : std::as_const(m_columns))
        column->addStretch(1);
}

} // namespace Ferrow::Snapshot
