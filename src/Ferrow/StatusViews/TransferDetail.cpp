/*
 * Shows the open detail of a transfer: a grid of labelled figures above a list of its files.
 * TransferDetail::set gives the figures to FigureGrid and the files to FileLinesModel, which
 * flattens four groups into one run of headed rows that FileLineDelegate paints. The grid measures
 * its texts when the cells change, and its height and its painting both come from the same
 * placement, so they agree. The list's height is reckoned from the model's row count and the
 * delegate's one row height. tick touches the grid alone, with the figures of the last set.
 */
#include "Ferrow/StatusViews/TransferDetail.h"

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RackPieces.h"
#include "Ferrow/Rack/RowPieces.h"
#include "Ferrow/StatusViews/FilesMemo.h"
#include "RcloneKit/Util/Format.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using RcloneKit::TransferFiles;

namespace Ferrow {

namespace {

constexpr qreal kColumnGap = 18;
constexpr qreal kRowGap = 12;
constexpr qreal kLabelGap = 4;

// Heights of one line of the fixed faces, measured once: the grid asks for them on every layout.
qreal labelHeight()
{
    static const qreal height = BrandText::measure(u"X"_s, PlateText::font()).height();
    return height;
}

qreal valueLine()
{
    // The face and size must stay those that measured and paintEvent use for values, or the grid's
    // height would not match what is painted.
    static const qreal height = BrandText::measure(u"0"_s, Fonts::figures(15)).height();
    return height;
}

const QString kRunningTip =
    u"What has gone, how fast, how long is left and when it should end, as rclone measures it now."_s;
const QString kEndedTip = u"What this transfer sent, how fast on average, and how long it took."_s;

} // namespace

// --- FigureGrid

FigureGrid::FigureGrid(const ViewEnv& env, QWidget* parent)
    : QWidget(parent), m_columns(env.narrowRows ? 2 : 3)
{
    // Without the height-for-width flag a layout would not ask heightForWidth, and a grid that
    // needs more rows at a smaller width would be cut.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The text is chosen when the tip is asked for, so one attached tip serves a running and an
    // ended transfer.
    attachTip(
        env, *this, [this] { return std::optional<QString>(m_ended ? kEndedTip : kRunningTip); },
        TipSide::below);
}

// Recomputes the cells for the given time and does the costly work only when one of them differs.
// m_ended is stored before the early return, so the tip follows the end of a transfer even if the
// cells read the same. m_cells and m_widths stay parallel, one width entry for each cell, because
// the placement methods index both with the same number.
void FigureGrid::set(const DetailFigures& figures, const QDateTime& now, const QTimeZone& zone)
{
    QList<DetailFigures::Cell> cells = figures.cells(now, zone);
    m_ended = figures.ended;
    if (cells == m_cells)
        return;
    // Taken before the cells and widths are replaced, since heightForWidth reads both; later there
    // would be no old height to compare with.
    const int heightBefore = heightForWidth(width());
    const bool reshaped = cells.size() != m_cells.size();
    m_cells = std::move(cells);
    // Every layout pass asks how each value fits its column; the widths are measured once per value.
    m_widths.clear();
    for (const DetailFigures::Cell& cell : m_cells) {
        Widths w = measured(cell.value);
        // While the transfer runs, a cell is given the width of the longest value it can grow to,
        // so its place does not jump as digits are added. An ended transfer needs only the width
        // of what it shows.
        if (!figures.ended) {
            const Widths most = grown(figures, cell);
            w.whole = std::max(w.whole, most.whole);
            if (w.parts && most.parts)
                w.parts = std::max(*w.parts, *most.parts);
        }
        m_widths.append(w);
    }
    // A value that moves to two lines, or back, changes the grid's height.
    if (reshaped || heightForWidth(width()) != heightBefore)
        updateGeometry();
    // New text of the same shape needs only a repaint; the layout is asked again just for a
    // changed cell count or height.
    update();
}

// Measures a value on one line and, if it splits in two, the wider of its halves. `parts` stays
// empty for a value that cannot be split, and formAt then never picks two lines for it.
FigureGrid::Widths FigureGrid::measured(const QString& value)
{
    const QFont font = Fonts::figures(15);
    const QStringList parts = FigureValue::parts(value);
    Widths w;
    w.whole = BrandText::measure(value, font).width();
    if (parts.size() == 2)
        w.parts = std::max(BrandText::measure(parts.at(0), font).width(),
                           BrandText::measure(parts.at(1), font).width());
    return w;
}

// Gives the widths of the longest text the cell can reach during the transfer, or an empty result
// where no such bound is worked out: values without two parts, other labels, and a total below 1.
FigureGrid::Widths FigureGrid::grown(const DetailFigures& figures, const DetailFigures::Cell& cell)
{
    const QStringList parts = FigureValue::parts(cell.value);
    if (parts.size() != 2)
        return {};
    // The second part starts with "of ", and mid(3) drops those three characters to leave the
    // total alone, already grouped as it is shown.
    if (cell.label == u"Files") {
        // "12 of 3,000" grows to "3,000 of 3,000".
        const QString whole = parts.at(1).mid(3);
        return measured(whole + u" of "_s + whole);
    }
    const qint64 total = figures.figures.totalBytes;
    if (cell.label != figures.movedLabel() || total < 1)
        return {};
    // The bound depends on the total alone, so it is kept for the last total and the loop below
    // does not run again each time the sent amount changes.
    if (m_sentGrowth && m_sentGrowth->first == total)
        return m_sentGrowth->second;
    // The longest amounts of each unit below the whole, and the whole itself.
    Widths most = measured(DetailFigures::part(total, total));
    // Tries amounts with many digits at each power of ten and keeps the widest text. With a total
    // of 5,000 the scales are 1, 10, 100 and 1,000: 99.99 at scale 10 gives 999, which is
    // measured, while 999.99 at scale 10 gives 9,999, which is not below the total and is skipped.
    for (double scale = 1; scale < double(total); scale *= 10)
        for (const double digits : {9.9, 99.9, 999.4, 9.99, 99.99, 999.99})
            if (const double x = std::floor(digits * scale); x < double(total)) {
                const Widths one = measured(DetailFigures::part(qint64(x), total));
                most.whole = std::max(most.whole, one.whole);
                most.parts = std::max(most.parts.value_or(0), one.parts.value_or(0));
            }
    m_sentGrowth = {total, most};
    return most;
}

// The columns share what the gaps leave: a width of 336 in three columns gives (336 - 36) / 3 =
// 100. A width smaller than the gaps gives 0, not a negative column.
qreal FigureGrid::columnWidth(int width) const
{
    return std::max<qreal>(0, (width - kColumnGap * (m_columns - 1)) / m_columns);
}

// Chooses how a value is drawn in a column: 1 is whole on one line, 2 is its two parts on two
// lines, and 0 fits neither way and is cut at the end. The 0.01 keeps a rounding difference from
// turning an exact fit into a miss.
int FigureGrid::formAt(qsizetype index, qreal column) const
{
    const Widths& w = m_widths.at(index);
    if (w.whole <= column + 0.01)
        return 1;
    if (w.parts && *w.parts <= column + 0.01)
        return 2;
    return 0;
}

// Places the cells in order, left to right. A value too wide for a column but not for the grid
// gets a row of its own, and a row already begun is closed first. With columns of 100 in a width
// of 336, values of 80, 150 and 60 land in rows 0, 1 and 2, the second one alone. A value wider
// than the whole grid stays in a column, where formAt splits or cuts it. Gaps are not filled by
// later cells, so the reading order holds.
QList<FigureGrid::Place> FigureGrid::places(int width) const
{
    const qreal column = columnWidth(width);
    QList<Place> out;
    int row = 0;
    int at = 0;
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        const qreal whole = m_widths.at(i).whole;
        if (m_columns > 1 && whole > column + 0.01 && whole <= width + 0.01) {
            if (at > 0)
                ++row;
            out.append({row++, 0, true});
            at = 0;
            continue;
        }
        out.append({row, at, false});
        if (++at == m_columns) {
            ++row;
            at = 0;
        }
    }
    return out;
}

// A cell alone in its row has already passed the full-width test in places, so it is whole without
// a look at the column width.
int FigureGrid::formAt(qsizetype index, const Place& place, int width) const
{
    return place.alone ? 1 : formAt(index, columnWidth(width));
}

// One split value makes its whole row two lines tall, and a cut value counts as one line. New rows
// start at 1.
QList<int> FigureGrid::rowLines(const QList<Place>& at, int width) const
{
    QList<int> lines;
    for (qsizetype i = 0; i < at.size(); ++i) {
        const int row = at.at(i).row;
        if (lines.size() <= row)
            lines.resize(row + 1, 1);
        lines[row] = std::max(lines.at(row), formAt(i, at.at(i), width) == 2 ? 2 : 1);
    }
    return lines;
}

// Tells the form at the present width. An index out of range gives 0, the same answer as for a cut
// value.
int FigureGrid::valueForm(int index) const
{
    const QList<Place> at = places(width());
    return index >= 0 && index < at.size() ? formAt(index, at.at(index), width()) : 0;
}

// The gap stands between rows only, so two rows of one line take twice the label, label gap and
// value, plus one row gap. Without cells the height is 0. Rounding up keeps the last line from
// losing part of a pixel.
int FigureGrid::heightForWidth(int width) const
{
    const QList<int> lines = rowLines(places(width), width);
    qreal height = 0;
    for (qsizetype row = 0; row < lines.size(); ++row)
        height += (row > 0 ? kRowGap : 0) + labelHeight() + kLabelGap + lines.at(row) * valueLine();
    return static_cast<int>(std::ceil(height));
}

// Wide enough for the widest value in every column, so no value has to split or take a row alone
// at this width. Labels are not counted.
QSize FigureGrid::sizeHint() const
{
    qreal widest = 0;
    for (const Widths& w : m_widths)
        widest = std::max(widest, w.whole);
    const int width = static_cast<int>(std::ceil(widest * m_columns + kColumnGap * (m_columns - 1)));
    return QSize(width, heightForWidth(width));
}

// A minimum width of 0 lets the row become as narrow as its panel needs; the height is reckoned
// for a width of 240.
QSize FigureGrid::minimumSizeHint() const
{
    return QSize(0, heightForWidth(240));
}

void FigureGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const qreal column = columnWidth(width());
    const QFont font = Fonts::figures(15);
    const qreal label = labelHeight();
    const qreal line = valueLine();
    const QList<Place> at = places(width());
    const QList<int> lines = rowLines(at, width());
    QList<qreal> tops;
    qreal y = 0;
    // Sums the row heights into the top of each row. The steps must match heightForWidth; the gap
    // added after the last row is not used by any cell.
    for (const int count : lines) {
        tops.append(y);
        y += label + kLabelGap + count * line + kRowGap;
    }
    for (qsizetype i = 0; i < at.size(); ++i) {
        const Place& place = at.at(i);
        const qreal x = place.column * (column + kColumnGap);
        const qreal room = place.alone ? qreal(width()) : column;
        const qreal top = tops.at(place.row);
        const auto& cell = m_cells.at(i);
        // Capitals are made only for painting: grown compares the cell's own label, so the stored
        // text must keep its case.
        BrandText::draw(painter, QRectF(x, top, room, label), cell.label.toUpper(), PlateText::font(),
                        Palette::textSecondary(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::end);
        const qreal valueTop = top + label + kLabelGap;
        const int form = formAt(i, place, width());
        if (form == 2) {
            const QStringList parts = FigureValue::parts(cell.value);
            for (int p = 0; p < 2; ++p)
                BrandText::draw(painter, QRectF(x, valueTop + p * line, room, line), parts.at(p), font,
                                Palette::text(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
        } else {
            // Form 1 was measured to fit, so it is drawn uncut; form 0 does not fit and ends with
            // a cut.
            BrandText::draw(painter, QRectF(x, valueTop, room, line), cell.value, font, Palette::text(),
                            Qt::AlignLeft | Qt::AlignVCenter, 1, form == 1 ? Cut::none : Cut::end);
        }
    }
}

// --- FileLinesModel

FileLinesModel::FileLinesModel(bool narrow, QObject* parent) : QAbstractListModel(parent), m_narrow(narrow) {}

QString FileLinesModel::title(FileState state, bool download)
{
    switch (state) {
    case FileState::sending:
        return download ? u"Receiving"_s : u"Sending"_s;
    case FileState::waiting:
        return u"Waiting"_s;
    case FileState::done:
        return u"Done"_s;
    case FileState::skipped:
        return download ? u"Not received"_s : u"Not sent"_s;
    }
    // Reached only by a value outside the four cases, as each of them returns.
    return {};
}

QString FileLinesModel::help(FileState state, bool download)
{
    switch (state) {
    case FileState::sending:
        return u"The files moving now, each with how far it is, its speed and its time left."_s;
    case FileState::waiting:
        return u"The files still to go."_s;
    case FileState::done:
        return u"The files that have landed, the newest first."_s;
    case FileState::skipped:
        return download
                   ? u"Files this transfer did not receive: they were here already, or an option left "
                     u"them out."_s
                   : u"Files this transfer did not send: they were there already, or an option left them "
                     u"out."_s;
    }
    return {};
}

// The direction changes the words of headings, tips and figures in any row, hence the full reset.
// The early return matters because TransferDetail::set calls this with every update, and a
// needless reset would lose the list's scroll place.
void FileLinesModel::setDownload(bool download)
{
    if (download == m_download)
        return;
    beginResetModel();
    m_download = download;
    endResetModel();
}

// The reference points into m_files and holds only until the next setFiles. `skipped` leaves the
// switch so that every path ends in a return.
const QList<TransferFiles::Line>& FileLinesModel::listOf(FileState state) const
{
    switch (state) {
    case FileState::sending:
        return m_files.sending;
    case FileState::waiting:
        return m_files.waiting;
    case FileState::done:
        return m_files.done;
    case FileState::skipped:
        break;
    }
    return m_files.skipped;
}

// Lays the groups out as one run of rows, each led by a heading, and notes in `starts` the row of
// each heading. Two files sending, none waiting, three done and none skipped give starts 0 for
// sending and 3 for done, and 3 + 4 = 7 rows.
void FileLinesModel::setFiles(const TransferFiles& files)
{
    std::vector<std::pair<int, FileState>> starts;
    int rows = 0;
    for (FileState state : {FileState::sending, FileState::waiting, FileState::done, FileState::skipped}) {
        const qsizetype count = state == FileState::sending   ? files.sending.size()
                                : state == FileState::waiting ? files.waiting.size()
                                : state == FileState::done    ? files.done.size()
                                                              : files.skipped.size();
        // An empty group gets no heading. It also keeps the starts strictly rising, which the
        // search in rowAt relies on.
        if (count == 0)
            continue;
        starts.emplace_back(rows, state);
        rows += 1 + static_cast<int>(count);
    }
    // The lines shown before may be the last copy of a job's 100,000.
    TransferFiles before;
    if (rows == m_rows) {
        // As many rows, of one height each: lines change in place, so the view keeps its scroll place
        // and redraws without laying out 100,000 rows again, as it would after a reset each time a file
        // moves from one group to another. Nothing is chosen or focused in the list to be disturbed.
        before = std::exchange(m_files, files);
        // The files and the starts are both replaced before dataChanged, because a view may read
        // the rows as soon as it hears the signal. With no rows there is no valid index to send.
        m_starts = std::move(starts);
        if (rows > 0)
            emit dataChanged(index(0), index(rows - 1));
        letGoOffMain(std::move(before));
        return;
    }
    // Files, starts and row count must change together between the two reset calls, or a view
    // could ask for a row that the new lists do not have. The old lines are handed over after the
    // reset, when no row reads them.
    beginResetModel();
    before = std::exchange(m_files, files);
    m_starts = std::move(starts);
    m_rows = rows;
    endResetModel();
    letGoOffMain(std::move(before));
}

// The lines still held can be as many as those setFiles replaces, so they leave by the same way.
FileLinesModel::~FileLinesModel()
{
    letGoOffMain(std::move(m_files));
}

// The list is flat: a valid parent is one of the rows, and rows have no children.
int FileLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

// Finds the last group that starts at or before the row; a line of -1 means its heading. With
// starts 0 for sending and 3 for done, row 3 is the done heading and row 4 gives 4 - 3 - 1 = 0,
// the first done file. The row must lie from 0 to below m_rows: with no groups there is nothing to
// step back to.
FileLinesModel::Row FileLinesModel::rowAt(int row) const
{
    auto it = std::upper_bound(m_starts.begin(), m_starts.end(), row,
                               [](int r, const std::pair<int, FileState>& start) { return r < start.first; });
    --it;
    return {it->second, row - it->first - 1};
}

// Null for a heading. The pointer leads into the model's own lists, so it must not be kept past
// the next setFiles.
const TransferFiles::Line* FileLinesModel::lineAt(int row) const
{
    const Row r = rowAt(row);
    if (r.line < 0)
        return nullptr;
    return &listOf(r.state).at(r.line);
}

QVariant FileLinesModel::data(const QModelIndex& index, int role) const
{
    // Checked before rowAt, which needs a row that exists.
    if (!index.isValid() || index.row() >= m_rows)
        return {};
    const Row r = rowAt(index.row());
    const bool head = r.line < 0;
    switch (role) {
    case stateRole:
        // Sent as a plain int; the delegate casts it back to FileState.
        return static_cast<int>(r.state);
    case isHeadRole:
        return head;
    case countRole:
        return static_cast<qlonglong>(listOf(r.state).size());
    case Qt::DisplayRole:
        return head ? title(r.state, m_download) : listOf(r.state).at(r.line).name;
    case Qt::ToolTipRole:
        return head ? help(r.state, m_download) : listOf(r.state).at(r.line).name;
    case rightRole:
        return head ? QString()
                    : FileLineWords::right(listOf(r.state).at(r.line), r.state, m_narrow, m_download);
    case triesRole:
        return head ? QString()
                    : FileLineWords::tries(listOf(r.state).at(r.line), m_download).value_or(QString());
    case fractionRole: {
        if (head)
            return {};
        const auto& moving = listOf(r.state).at(r.line).moving;
        // No value is sent when the share is unknown, so the delegate leaves the track empty; a
        // percentage of 45 becomes 0.45.
        if (!moving || !moving->percentage)
            return {};
        return double(*moving->percentage) / 100.0;
    }
    default:
        return {};
    }
}

// --- FileLineDelegate

FileLineDelegate::FileLineDelegate(bool narrow, QObject* parent)
    : QStyledItemDelegate(parent), m_narrow(narrow)
{}

namespace {

// One line of a file row: the name's face or the figures, whichever stands taller.
qreal fileLine()
{
    static const qreal height =
        std::max(BrandText::measure(u"X"_s, Fonts::face(Fonts::Face::latoRegular, 15)).height(), valueLine());
    return height;
}

// rowHeight adds these up for a narrow row and paint sets the text and the track by them, so a
// change here moves both together.
constexpr qreal kLineTop = 3;
constexpr qreal kLineGap = 1;
constexpr qreal kTrackGap = 4;
constexpr qreal kTrack = 2;
constexpr qreal kTrackBottom = 3;

} // namespace

// One height serves headings and files of every state. The view is told that all rows are equally
// tall, and TransferDetail::set multiplies this by the row count.
int FileLineDelegate::rowHeight(bool narrow)
{
    // A narrow sending line holds its name, its figures under it and the progress track below both.
    if (narrow)
        return int(std::ceil(kLineTop + 2 * fileLine() + kLineGap + kTrackGap + kTrack + kTrackBottom));
    return 30;
}

QSize FileLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), rowHeight(m_narrow));
}

void FileLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    // Room on the right for the scroll bar beside the list.
    const QRectF r = QRectF(option.rect).adjusted(0, 0, -8, 0);
    const auto state = static_cast<FileState>(index.data(FileLinesModel::stateRole).toInt());
    // The clip and the smoothing set for the progress track must not reach the next row, so both
    // ways out of this method restore the painter.
    painter->save();
    if (index.data(FileLinesModel::isHeadRole).toBool()) {
        const QString title = index.data(Qt::DisplayRole).toString().toUpper();
        const QString count = RcloneKit::Format::number(index.data(FileLinesModel::countRole).toLongLong());
        const QFont plate = PlateText::font();
        const QFont figures = Fonts::figures(13);
        const qreal line =
            std::max(BrandText::measure(title, plate).height(), BrandText::measure(count, figures).height());
        // A heading sits near the bottom of its row, closer to the files it leads than to the
        // group above.
        const qreal top = r.bottom() - line - 2;
        const qreal tw = BrandText::measure(title, plate).width();
        BrandText::draw(*painter, QRectF(r.left(), top, std::ceil(tw), line), title, plate,
                        Palette::textSecondary(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
        const qreal cw = BrandText::measure(count, figures).width();
        BrandText::draw(*painter, QRectF(r.left() + std::ceil(tw) + 8, top, std::ceil(cw), line), count,
                        figures, Palette::textSecondary(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::none);
        painter->restore();
        return;
    }
    const QFont nameFont = Fonts::face(Fonts::Face::latoRegular, 15);
    const QFont figures = Fonts::figures(15);
    const qreal line = fileLine();
    const QString right = index.data(FileLinesModel::rightRole).toString();
    // Only narrow rows have a second line: the figures for a file on the move, the words about its
    // tries for the others.
    const QString second = !m_narrow                     ? QString()
                           : state == FileState::sending ? right
                                                         : index.data(FileLinesModel::triesRole).toString();
    // A line of one row of text stands in the middle; one with words or progress under it at the top.
    const bool twoRows = state == FileState::sending || !second.isEmpty();
    const qreal top = r.top() + (twoRows ? kLineTop : (r.height() - line) / 2);
    const QRectF markRect(r.left(), top, 14, line);
    switch (state) {
    case FileState::sending:
        LED::paint(*painter, markRect);
        break;
    case FileState::waiting:
        Glyph::paint(*painter, markRect.center(), u"clock"_s, 13, Palette::textTertiary());
        break;
    case FileState::done:
        Glyph::paint(*painter, markRect.center(), u"checkmark.circle.fill"_s, 13, Palette::text());
        break;
    case FileState::skipped:
        Glyph::paint(*painter, markRect.center(), u"minus.circle"_s, 13, Palette::textTertiary());
        break;
    }
    const qreal textLeft = r.left() + 14 + 8;
    qreal rightWidth = 0;
    // The figures of a narrow sending row already stand on the second line, so they are kept off
    // the first.
    const bool rightOnFirst = !right.isEmpty() && !(m_narrow && state == FileState::sending);
    if (rightOnFirst) {
        rightWidth = std::ceil(BrandText::measure(right, figures).width());
        BrandText::draw(*painter, QRectF(r.right() - rightWidth, top, rightWidth, line), right, figures,
                        Palette::textSecondary(), Qt::AlignRight | Qt::AlignVCenter, 1, Cut::none);
    }
    const bool bright = state == FileState::sending || state == FileState::done;
    // The name gets what the mark and the figures leave. In a row from 0 to 300 the text starts at
    // 22, and figures 80 wide leave 300 - 22 - 88 = 190. A row too narrow gives 0.
    const qreal nameWidth = std::max<qreal>(0, r.right() - textLeft - (rightOnFirst ? rightWidth + 8 : 0));
    // Cutting in the middle keeps both the start of the name and its ending, where the file type
    // stands.
    BrandText::draw(*painter, QRectF(textLeft, top, nameWidth, line), index.data(Qt::DisplayRole).toString(),
                    nameFont, bright ? Palette::text() : Palette::textSecondary(),
                    Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::middle);
    if (!second.isEmpty())
        BrandText::draw(*painter, QRectF(textLeft, top + line + kLineGap, r.right() - textLeft, line), second,
                        figures, Palette::textSecondary(), Qt::AlignLeft | Qt::AlignVCenter, 1, Cut::end);
    if (state == FileState::sending) {
        const QRectF track(textLeft, r.bottom() - kTrackBottom - kTrack, r.right() - textLeft, kTrack);
        QPainterPath capsule;
        capsule.addRoundedRect(track, 1, 1);
        painter->setRenderHint(QPainter::Antialiasing);
        // The clip rounds the ends of the track and of the part filled over it. It stays until
        // restore, so text drawn after this point would be cut to the track.
        painter->setClipPath(capsule);
        painter->fillRect(track, Palette::divider());
        const QVariant fraction = index.data(FileLinesModel::fractionRole);
        // The share is held between 0 and 1 so that the fill cannot leave the track.
        if (fraction.isValid())
            painter->fillRect(QRectF(track.left(), track.top(),
                                     track.width() * std::clamp(fraction.toDouble(), 0.0, 1.0),
                                     track.height()),
                              Palette::motion());
    }
    painter->restore();
}

// --- TransferDetail

TransferDetail::TransferDetail(const ViewEnv& env, QWidget* parent) : QWidget(parent), m_env(env)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(18);
    m_grid = new FigureGrid(env, this);
    column->addWidget(m_grid);
    m_model = new FileLinesModel(env.narrowRows, this);
    m_list = new QListView(this);
    m_list->setModel(m_model);
    // The model and the delegate must be given the same narrowRows: the model words the figures
    // for it, and the delegate sets the row height and the second line by it.
    m_list->setItemDelegate(new FileLineDelegate(env.narrowRows, m_list));
    // The view then takes one row's size for all and need not ask the delegate about each of a
    // very long list. It is right only while the delegate's sizeHint ignores the index.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    // With a clear base colour the list shows what lies behind it instead of a field of its own.
    QPalette clear = m_list->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_list->setPalette(clear);
    m_list->hide();
    column->addWidget(m_list);
}

// Counts files without their headings. A snapshot does not scroll however many files there are.
bool TransferDetail::scrolls() const
{
    return !m_env.isSnapshot && m_model->files().total() > kStandingLines;
}

void TransferDetail::set(const DetailFigures& figures, const TransferFiles& files, const QDateTime& now,
                         const QTimeZone& zone)
{
    // Kept so that tick can work the cells out again for a later time without new figures.
    m_figures = figures;
    m_grid->set(figures, now, zone);
    // The direction is set before the files, so the new lines are announced with their words
    // already right.
    m_model->setDownload(figures.download);
    m_model->setFiles(files);
    const bool any = files.total() >= 1;
    m_list->setVisible(any);
    // An empty list is hidden, so its height and scroll bar can stay as they were until files
    // come.
    if (!any)
        return;
    const int rows = m_model->rowCount();
    // Headings count as rows here: three files in two groups are five rows, which at 30 each make
    // 150.
    const int natural = rows * FileLineDelegate::rowHeight(m_env.narrowRows);
    if (scrolls()) {
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_list->setFixedHeight(kListHeight);
    } else {
        m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A short list is as tall as its rows. The cap still matters here, since a snapshot can
        // hold more rows than fit and narrow rows are taller.
        m_list->setFixedHeight(std::min(natural, kListHeight));
    }
}

// The file lines do not depend on the time given here, so only the grid is set, and it returns
// early when no cell reads differently.
void TransferDetail::tick(const QDateTime& now, const QTimeZone& zone)
{
    m_grid->set(m_figures, now, zone);
}

} // namespace Ferrow
