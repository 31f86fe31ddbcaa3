// The drawn list's column header: sorting by its headings, resizing from the edges (measured from the
// width at the start of a drag, bounded by the room left for the name), double-click resets, and
// moving a column by dragging its heading past the strict landing line.

#include "Ferrow/BrowserViews/ColumnHeader.h"
#include "Ferrow/Browser/BrowserTestHost.h"

#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using Column = ListColumns::Column;

namespace {

// Drives a real column header with synthetic mouse events and reads back the sort, the column
// widths and the column order. A click on a heading reaches the callback, which works out the next
// sort from the current one and hands it back to the header, so both stay in step. The host and
// the sort are declared before the header because the header is built on the host's settings and
// its callback uses the sort. Each fixture has its own host, so widths and order start afresh.
struct Header {
    explicit Header(int width = 1000)
        : header(*host.appSettings, ViewEnv{}, [this](SortKey key) {
              sort = sort.choosing(key);
              header.setSort(sort);
          })
    {
        header.resize(width, ColumnHeader::height);
        header.show();
    }
    // Multiplying before dividing makes the last step land exactly on dx: for dx = 5 the steps are
    // 1, 2, 3 and 5.
    void drag(const QPoint& from, int dx)
    {
        QTest::mousePress(&header, Qt::LeftButton, {}, from);
        // Moves in steps, as a pointer does.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(&header, from + QPoint(dx * step / 4, 0));
        // This move names the left button as held, which marks it as part of a drag. Its own
        // button is NoButton, because a move presses nothing.
        QMouseEvent move(QEvent::MouseMove, from + QPoint(dx, 0), header.mapToGlobal(from + QPoint(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&header, &move);
        QTest::mouseRelease(&header, Qt::LeftButton, {}, from + QPoint(dx, 0));
    }
    FerrowTest::BrowserTestHost host;
    EntrySort sort;
    ColumnHeader header;
};

} // namespace

TEST(ColumnHeader, HeadingsSortAndTurnTheOrderRound)
{
    Header h;
    QTest::mouseClick(&h.header, Qt::LeftButton, {}, h.header.headingRect(Column::size).center());
    // Size starts with false and a second click turns it to true, while name starts with true.
    EXPECT_EQ(h.sort, (EntrySort{SortKey::size, false}));
    QTest::mouseClick(&h.header, Qt::LeftButton, {}, h.header.headingRect(Column::size).center());
    EXPECT_EQ(h.sort, (EntrySort{SortKey::size, true}));
    QTest::mouseClick(&h.header, Qt::LeftButton, {}, h.header.nameRect().center());
    EXPECT_EQ(h.sort, (EntrySort{SortKey::name, true}));
    // A press that moves less than 8 points is a click.
    h.drag(h.header.headingRect(Column::modified).center(), 5);
    EXPECT_EQ(h.sort, (EntrySort{SortKey::modified, false}));
    EXPECT_EQ(h.header.columns().order(), (QList<Column>{Column::size, Column::modified}));
    const FerrowTest::Picture shot = FerrowTest::picture(h.header, "header");
    EXPECT_EQ(FerrowTest::faults(shot, h.header), QStringList());
}

TEST(ColumnHeader, EdgesResizeWithinBoundsAndResetOnDoubleClick)
{
    Header h;
    const QPoint edge = h.header.edgeRect(Column::modified).center();
    // The edge is on the column's left, so dragging left widens it: 172 + 30 = 202.
    h.drag(edge, -30);
    EXPECT_EQ(h.header.columns().modifiedWidth(), 202);
    // The edge moves with the width, so it is looked up again before each drag. Here 202 - 400 is
    // stopped at 150, and next 150 + 600 is stopped at 360.
    h.drag(h.header.edgeRect(Column::modified).center(), 400);
    EXPECT_EQ(h.header.columns().modifiedWidth(), 150);
    h.drag(h.header.edgeRect(Column::modified).center(), -600);
    EXPECT_EQ(h.header.columns().modifiedWidth(), 360);
    QTest::mouseDClick(&h.header, Qt::LeftButton, {}, h.header.edgeRect(Column::modified).center());
    EXPECT_EQ(h.header.columns().modifiedWidth(), 172);

    // 700 wide with Size at 120: Modified grows to 700 − 36 − 240 − 120 − 48 at most.
    Header narrow(700);
    narrow.drag(narrow.header.edgeRect(Column::modified).center(), -300);
    EXPECT_EQ(narrow.header.columns().modifiedWidth(), 256);
    Header tiny(500);
    // The same sum leaves Size only 500 − 36 − 240 − 172 − 48 = 4, yet the column stays at 84.
    tiny.drag(tiny.header.edgeRect(Column::size).center(), -100);
    EXPECT_EQ(tiny.header.columns().sizeWidth(), 84);
}

TEST(ColumnHeader, DraggingAHeadingPastTheLandingLineMovesTheColumn)
{
    struct Case {
        Column column;
        int dx;
        QList<Column> order;
    };
    // The cases come in pairs one point apart on each side of the line: 171 moves Size and 170
    // does not, -170 moves Modified and -169 does not.
    for (const Case& c : QList<Case>{{Column::size, 171, {Column::modified, Column::size}},
                                     {Column::size, 170, {Column::size, Column::modified}},
                                     {Column::modified, -170, {Column::modified, Column::size}},
                                     {Column::modified, -169, {Column::size, Column::modified}}}) {
        Header h;
        h.drag(h.header.headingRect(c.column).center(), c.dx);
        EXPECT_EQ(h.header.columns().order(), c.order) << c.dx;
        EXPECT_EQ(h.sort, EntrySort{}) << "a drag is not a click";
        // The release has to end the move, whether or not the column landed.
        EXPECT_FALSE(h.header.moving().has_value());
    }
}
