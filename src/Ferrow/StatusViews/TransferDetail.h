#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/StatusViews/DetailFigures.h"
#include "RcloneKit/Transfer/TransferFiles.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTimeZone>
#include <QWidget>
#include <vector>

class QListView;

namespace Ferrow {

// The figure cells of a detail, two columns in a narrow row and three otherwise, each an engraved
// label over its value, filling the grid row by row. A value too wide for its column that fits the
// grid's width takes a row of its own; else it goes on two lines at " of ", else it is cut.
class FigureGrid final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FigureGrid)

public:
    FigureGrid(const ViewEnv& env, QWidget* parent = nullptr);
    void set(const DetailFigures& figures, const QDateTime& now, const QTimeZone& zone);
    const QList<DetailFigures::Cell>& cells() const { return m_cells; }
    int columns() const { return m_columns; }
    // How the value of cell `index` stands at the present width: 1 line, 2 lines, or cut (0).
    int valueForm(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal columnWidth(int width) const;
    int formAt(qsizetype index, qreal column) const;
    // Where each cell stands at `width`: its row, its column, and whether it takes its row alone.
    struct Place {
        int row = 0;
        int column = 0;
        bool alone = false;
    };
    QList<Place> places(int width) const;
    int formAt(qsizetype index, const Place& place, int width) const;
    // How many lines the values of each row take.
    QList<int> rowLines(const QList<Place>& at, int width) const;

    struct Widths {
        qreal whole = 0;
        // The wider of the two parts, for a value that has " of ".
        std::optional<qreal> parts;
    };
    // The widths of the widest value a running cell can grow to ("999.9 KB of 1.2 MB" before "1.2 of
    // 1.2 MB"), so that a value takes its two-line form from the start rather than midway.
    Widths grown(const DetailFigures& figures, const DetailFigures::Cell& cell);
    static Widths measured(const QString& value);

    QList<DetailFigures::Cell> m_cells;
    QList<Widths> m_widths;
    // The widest part of the whole measured last, for the whole it was measured for.
    std::optional<std::pair<qint64, Widths>> m_sentGrowth;
    bool m_ended = false;
    int m_columns;
};

// The file lines of a detail as one flat list: a head row per group that has lines, then its lines.
// Rows are made on demand from the four lists, so 48,000 files cost four lists and one index.
class FileLinesModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileLinesModel)

public:
    enum Role { stateRole = Qt::UserRole + 1, isHeadRole, countRole, rightRole, triesRole, fractionRole };

    explicit FileLinesModel(bool narrow, QObject* parent = nullptr);
    ~FileLinesModel() override;
    void setFiles(const RcloneKit::TransferFiles& files);
    const RcloneKit::TransferFiles& files() const { return m_files; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // A download's group heads say what comes to this computer ("Receiving", "Not received").
    static QString title(FileState state, bool download = false);
    static QString help(FileState state, bool download = false);
    void setDownload(bool download);

    struct Row {
        FileState state;
        // -1 for the group's head.
        qsizetype line;
    };
    Row rowAt(int row) const;
    const RcloneKit::TransferFiles::Line* lineAt(int row) const;

private:
    const QList<RcloneKit::TransferFiles::Line>& listOf(FileState state) const;

    bool m_narrow;
    bool m_download = false;
    RcloneKit::TransferFiles m_files;
    // The first row of each group present, with its state.
    std::vector<std::pair<int, FileState>> m_starts;
    int m_rows = 0;
};

// Draws the rows of FileLinesModel: a group head, or a line's mark, name cut in the middle and its
// right words; a sending line has its progress under it, and a narrow row moves the words below.
class FileLineDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileLineDelegate)

public:
    explicit FileLineDelegate(bool narrow, QObject* parent = nullptr);
    static int rowHeight(bool narrow);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool m_narrow;
};

// The lower part of a row with details open: the figure grid, redrawn on the panel's second tick,
// and the file list in groups, in a 248-point scroll list above 6 lines (never in a picture).
class TransferDetail final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransferDetail)

public:
    static constexpr int kListHeight = 248;
    static constexpr int kStandingLines = 6;

    TransferDetail(const ViewEnv& env, QWidget* parent = nullptr);
    void set(const DetailFigures& figures, const RcloneKit::TransferFiles& files, const QDateTime& now,
             const QTimeZone& zone = QTimeZone::systemTimeZone());
    // Only the grid's clock-bound cells move.
    void tick(const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());

    FigureGrid* grid() const { return m_grid; }
    QListView* list() const { return m_list; }
    FileLinesModel* model() const { return m_model; }
    bool scrolls() const;

private:
    ViewEnv m_env;
    DetailFigures m_figures;
    FigureGrid* m_grid = nullptr;
    QListView* m_list = nullptr;
    FileLinesModel* m_model = nullptr;
};

} // namespace Ferrow
