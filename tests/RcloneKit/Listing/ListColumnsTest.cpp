#include "RcloneKit/Listing/ListColumns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace RcloneKit;
using Column = ListColumns::Column;

namespace {
ListColumns decoded(const char* json)
{
    const auto out = ListColumns::fromJson(QJsonDocument::fromJson(json).object());
    EXPECT_TRUE(out.has_value()) << json;
    return out.value_or(ListColumns());
}
} // namespace

TEST(ListColumns, DecodesForgivinglyFieldByField)
{
    const QList<Column> standard{Column::size, Column::modified};
    EXPECT_EQ(decoded("{}"), ListColumns());
    EXPECT_EQ(decoded(R"({"order":["modified","size"]})").order(),
              (QList<Column>{Column::modified, Column::size}));
    for (const char* json :
         {R"({"order":["size","size"]})", R"({"order":["size"]})", R"({"order":["size","modified","size"]})",
          R"({"order":["size","name"]})", R"({"order":"size"})", R"({"order":[1,2]})"})
        EXPECT_EQ(decoded(json).order(), standard) << json;

    EXPECT_EQ(decoded(R"({"sizeWidth":10})").sizeWidth(), 84);
    EXPECT_EQ(decoded(R"({"sizeWidth":1000})").sizeWidth(), 260);
    EXPECT_EQ(decoded(R"({"sizeWidth":"wide"})").sizeWidth(), 120);
    EXPECT_EQ(decoded(R"({"modifiedWidth":100})").modifiedWidth(), 150);
    EXPECT_EQ(decoded(R"({"modifiedWidth":500})").modifiedWidth(), 360);
    EXPECT_EQ(decoded(R"({"modifiedWidth":200.5,"sizeWidth":99})").modifiedWidth(), 200.5);

    EXPECT_FALSE(ListColumns::fromJson(QJsonValue(QJsonArray{})).has_value());
    EXPECT_FALSE(ListColumns::fromJson(QJsonValue(3)).has_value());

    ListColumns changed;
    changed.move(Column::size, 1);
    changed.resize(Column::modified, 300);
    EXPECT_EQ(ListColumns::fromJson(changed.toJson()), changed);
    EXPECT_EQ(QJsonDocument(ListColumns().toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"modifiedWidth":172,"order":["size","modified"],"sizeWidth":120})"));
}

TEST(ListColumns, ResizeMoveResetAndWidths)
{
    ListColumns c;
    EXPECT_EQ(c.totalWidth(), 120 + 172 + 48);
    EXPECT_EQ(c.nameWidth(1000), 1000 - 340);
    EXPECT_EQ(c.nameWidth(300), 0);

    c.resize(Column::size, 50);
    EXPECT_EQ(c.sizeWidth(), 84);
    c.resize(Column::size, 300);
    EXPECT_EQ(c.sizeWidth(), 260);
    c.resize(Column::size, 200, 300.0); // room 300 − 172 − 48 = 80, below the minimum
    EXPECT_EQ(c.sizeWidth(), 84);
    c.resize(Column::size, 200, 500.0); // room 280
    EXPECT_EQ(c.sizeWidth(), 200);
    c.resize(Column::modified, 400, 1000.0);
    EXPECT_EQ(c.modifiedWidth(), 360);
    c.reset(Column::size);
    c.reset(Column::modified);
    EXPECT_EQ(c, ListColumns());

    c.move(Column::modified, -5);
    EXPECT_EQ(c.order(), (QList<Column>{Column::modified, Column::size}));
    c.move(Column::modified, 9);
    EXPECT_EQ(c.order(), (QList<Column>{Column::size, Column::modified}));
    EXPECT_EQ(ListColumns::other(Column::size), Column::modified);
    EXPECT_EQ(ListColumns::column("modified"), Column::modified);
    EXPECT_EQ(ListColumns::column("name"), std::nullopt);
}

TEST(ListColumns, WhereADraggedColumnLands)
{
    const ListColumns c; // centres 84 for size and 254 for modified
    EXPECT_EQ(c.landing(Column::size, 200), 1);
    EXPECT_EQ(c.landing(Column::size, 100), 0);
    EXPECT_EQ(c.landing(Column::modified, -100), 1);
    EXPECT_EQ(c.landing(Column::modified, -200), 0);
    EXPECT_EQ(c.landing(Column::size, 170), 0); // exactly on the other centre is not past it
}
