#include "RcloneKit/Journal/JournalTypes.h"
#include "RcloneKit/Journal/JournalNames.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

TEST(JournalTypes, LevelsAreasAndEvents)
{
    EXPECT_EQ(fromWord<JournalLevel>(u" WARN\t"_s), JournalLevel::warning);
    EXPECT_EQ(fromWord<JournalLevel>(u"INFO "_s), JournalLevel::info);
    EXPECT_EQ(fromWord<JournalLevel>(u"warn"_s), std::nullopt);
    EXPECT_EQ(fromWord<JournalLevel>(u"WARNING"_s), std::nullopt);
    for (JournalLevel level : JournalLevels::all)
        EXPECT_EQ(word(level).size(), 5);
    EXPECT_GT(JournalLevel::warning, JournalLevel::info);
    EXPECT_EQ(JournalLevels::fromRaw(4), std::nullopt);
    for (JournalArea area : JournalAreas::all)
        EXPECT_EQ(fromWord<JournalArea>(word(area)), area);
    EXPECT_EQ((JournalEvent{{}, JournalLevel::warning, JournalArea::journal, u"dropped"_s, {}}.full()),
              u"journal.dropped");
    EXPECT_EQ((JournalEvent{{}, JournalLevel::info, JournalArea::app, QString(), {}}.full()), u"app.");
    EXPECT_NE(JournalValue::integer(3), JournalValue::bytes(3));
    EXPECT_NE(JournalValue::remotes({u"a"_s, u"b"_s}), JournalValue::remotes({u"b"_s, u"a"_s}));
    EXPECT_EQ(JournalValue::number(1.0), JournalValue::number(1.0));
}

TEST(JournalTypes, PlaceShapes)
{
    JournalPlace root(JournalPlace::At::home);
    root.ext = u"txt"_s;
    root.odd = 7;
    EXPECT_EQ(root.shape(), u"/");
    JournalPlace deep(JournalPlace::At::mac);
    deep.depth = 2;
    deep.odd = JournalPlace::notASCII | JournalPlace::edgeSpace;
    EXPECT_EQ(deep.shape(), u"/d2+na+ws");
    deep.depth = 3;
    deep.ext = u"mov"_s;
    deep.odd = JournalPlace::nfd | JournalPlace::edgeSpace;
    EXPECT_EQ(deep.shape(), u"/d3/*.mov+nfd+ws");
    EXPECT_EQ(fromWord<JournalPlace::At>(u"volume"_s), JournalPlace::At::volume);
    EXPECT_EQ(fromWord<JournalPlace::At>(u"Volume"_s), std::nullopt);
}

TEST(JournalTypes, StopwatchTruncatesToWholeMilliseconds)
{
    EXPECT_EQ(JournalStopwatch::startedAgo(1'500'000).milliseconds(), 1);
    EXPECT_LT(JournalStopwatch().milliseconds(), 1000);
}

// A sentence built around names keeps none of them: each path whole, its last part alone, in either
// normal form, and only where it stands as a word of its own.
TEST(JournalTypes, AMessageWithNamesKeepsNone)
{
    const QString cafe = u"Caf\u00e9"_s;
    const struct {
        QString text;
        QStringList names;
        QString kept;
    } rows[] = {
        {u"1 item was left out: Wombat (a link)."_s,
         {u"Wombat"_s},
         u"1 item was left out: <name> (a link)."_s},
        {u"open Trips/Wombat: no such file"_s, {u"Trips/Wombat"_s}, u"open <name>: no such file"_s},
        {u"Wombat: size differs"_s, {u"Trips/Wombat"_s}, u"<name>: size differs"_s},
        {u"Wombats and Wombat"_s, {u"Wombat"_s}, u"Wombats and <name>"_s},
        {cafe.normalized(QString::NormalizationForm_D) + u" failed"_s, {cafe}, u"<name> failed"_s},
        {u"a (a link)"_s, {u"a"_s}, u"<name> (<name> link)"_s},
        {u"nothing named"_s, {QString(), u" "_s}, u"nothing named"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const JournalValue value = unnamedMessage(row.text, row.names);
        EXPECT_EQ(value.kind(), JournalValue::Kind::message);
        EXPECT_EQ(value.text(), row.kept);
    }
}
