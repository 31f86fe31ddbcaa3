#include "RcloneKit/Listing/ListSelection.h"

#include <gtest/gtest.h>

using namespace RcloneKit;

namespace {

// Rows "1" … "8", shown in that order.
const QStringList rows{"1", "2", "3", "4", "5", "6", "7", "8"};

QSet<QString> set(std::initializer_list<const char*> ids)
{
    QSet<QString> out;
    for (const char* id : ids)
        out.insert(QString::fromLatin1(id));
    return out;
}

struct Expect {
    QSet<QString> ids;
    std::optional<QString> anchor;
    std::optional<QString> cursor;
};

void expectState(const ListSelection& s, const Expect& e, const char* step)
{
    EXPECT_EQ(s.ids, e.ids) << step;
    EXPECT_EQ(s.anchor, e.anchor) << step;
    EXPECT_EQ(s.cursor, e.cursor) << step;
}

} // namespace

TEST(ListSelection, ClicksWithModifiers)
{
    ListSelection s;
    s.click("3", {.extend = true}, rows);
    expectState(s, {set({"3"}), "3", "3"}, "Shift-click without an anchor is a plain click");

    s.clear();
    s.ids = set({"5"});
    s.click("3", {.toggle = true, .extend = true}, rows);
    expectState(s, {set({"3", "5"}), "3", "3"}, "Shift and Ctrl without an anchor toggles");

    s.select("3");
    s.click("6", {.extend = true}, rows);
    expectState(s, {set({"3", "4", "5", "6"}), "3", "6"}, "Shift-click ranges from the anchor");
    s.click("1", {.extend = true}, rows);
    expectState(s, {set({"1", "2", "3"}), "3", "1"}, "a second Shift-click ranges from the same anchor");

    s.select("3");
    s.click("8", {.toggle = true}, rows);
    s.click("5", {.toggle = true, .extend = true}, rows);
    expectState(s, {set({"5", "6", "7", "8"}), "8", "5"}, "Shift with Ctrl selects the range only");

    s.select("2");
    s.click("4", {.toggle = true}, rows);
    s.click("4", {.toggle = true}, rows);
    expectState(s, {set({"2"}), "4", "4"},
                "Ctrl-click on a selected row removes it, moves anchor and cursor");
    s.click("6", {.extend = true}, rows);
    expectState(s, {set({"4", "5", "6"}), "4", "6"}, "a following Shift-click ranges from that row");

    s.anchor = QStringLiteral("gone");
    s.click("2", {.extend = true}, rows);
    expectState(s, {set({"2"}), "2", "2"}, "an anchor no longer shown makes Shift-click plain");

    s.click("7", {}, rows);
    expectState(s, {set({"7"}), "7", "7"}, "a plain click selects only that row");
}

TEST(ListSelection, ArrowKeysHomeAndEnd)
{
    ListSelection s;
    s.move(1, false, rows);
    expectState(s, {set({"1"}), "1", "1"}, "down with no cursor takes the first row");
    s.clear();
    s.move(-1, false, rows);
    expectState(s, {set({"8"}), "8", "8"}, "up with no cursor takes the last row");
    s.move(5, false, rows);
    expectState(s, {set({"8"}), "8", "8"}, "a move past the end stays on the end row");
    s.move(-20, false, rows);
    expectState(s, {set({"1"}), "1", "1"}, "a move past the start stays on the first row");

    s.select("3");
    s.move(1, true, rows);
    s.move(1, true, rows);
    expectState(s, {set({"3", "4", "5"}), "3", "5"}, "Shift-down twice");
    s.move(-1, true, rows);
    s.move(-1, true, rows);
    s.move(-1, true, rows);
    expectState(s, {set({"2", "3"}), "3", "2"}, "then Shift-up three times");

    s.select("3");
    s.moveToEdge(true, true, rows);
    expectState(s, {set({"1", "2", "3"}), "3", "1"}, "Shift-Home from row 3");
    s.moveToEdge(false, false, rows);
    expectState(s, {set({"8"}), "8", "8"}, "End");

    s.select("4");
    s.keep(set({"1", "2", "4", "5", "6"}));
    s.anchor.reset();
    s.move(1, true, rows);
    expectState(s, {set({"4", "5"}), "4", "5"},
                "no anchor: the range starts at the cursor and sets the anchor");

    s = ListSelection{set({"2"}), QStringLiteral("gone"), std::nullopt};
    s.move(1, true, rows);
    expectState(s, {set({"1"}), "gone", "1"}, "a missing anchor is left as it is");

    ListSelection none;
    none.move(1, true, {});
    none.moveToEdge(true, false, {});
    expectState(none, {{}, std::nullopt, std::nullopt}, "an empty list changes nothing");
}

TEST(ListSelection, SelectAllTakeAndKeep)
{
    ListSelection s;
    s.selectAll({});
    expectState(s, {{}, std::nullopt, std::nullopt}, "select all of nothing");
    EXPECT_TRUE(s.isEmpty());
    s.selectAll(rows);
    expectState(s, {QSet<QString>(rows.cbegin(), rows.cend()), "1", "8"}, "select all");

    s.select("2");
    s.take(set({"2", "7", "9"}), rows + QStringList{"9"});
    expectState(s, {set({"2", "7", "9"}), "2", "9"}, "take: the cursor goes to the last added in list order");

    s = ListSelection{set({"2", "5", "7"}), QStringLiteral("7"), QStringLiteral("5")};
    s.take(set({"2", "5"}), rows);
    expectState(s, {set({"2", "5"}), "5", "5"}, "take that only removes keeps a selected cursor");
    s.take(set({"5"}), rows);
    s.take(set({"6"}), rows);
    expectState(s, {set({"6"}), "6", "6"}, "take of a new row moves both");
    s = ListSelection{set({"3", "6"}), QStringLiteral("3"), QStringLiteral("6")};
    s.take(set({"3"}), rows);
    expectState(s, {set({"3"}), "3", "3"}, "an unselected cursor moves to the first selected row");

    s.take({}, rows);
    expectState(s, {{}, std::nullopt, std::nullopt}, "take of nothing clears anchor and cursor");

    s = ListSelection{set({"2", "3"}), QStringLiteral("4"), QStringLiteral("3")};
    s.keep(set({"3", "4"}));
    expectState(s, {set({"3"}), "4", "3"}, "keep holds an allowed anchor that is not selected");
    s.keep(set({"1"}));
    expectState(s, {{}, std::nullopt, std::nullopt}, "keep drops what is not allowed");
}
