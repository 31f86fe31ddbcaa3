#pragma once

#include <QHash>
#include <QString>
#include <QStyledItemDelegate>

namespace Ferrow {

// Paints the cells of the file table: the name with its icon, cut in the middle and, for a look-alike
// that must be cut, with the middle that tells it apart on a smaller second line; a spinner beside a
// folder being listed; the date in the longest form its column fits; size and kind in the secondary
// colour. Every row has the two-line height, so the table's rows stay uniform. Only painted rows are
// cut, and only their cut names are kept.
class FinderCells final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FinderCells)

public:
    explicit FinderCells(QObject* parent = nullptr);

    static int rowHeight();
    // The width of a name cell with its icon and about `characters` characters of the name beside it.
    static int nameWidth(int characters);
    // The phase of the spinners, advanced by the table while a folder is being listed.
    void setSpinnerPhase(int phase) { m_phase = phase; }
    // How many cut names are kept now (for tests and the benchmark).
    int keptCuts() const { return int(m_cuts.size()); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QString cut(const QString& id, const QString& name, const QFont& font, int width) const;
    void paintName(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    int m_phase = 0;
    mutable QHash<QString, QString> m_cuts;
};

} // namespace Ferrow
