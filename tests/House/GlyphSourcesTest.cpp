// Every symbol the program ships says where it came from: a file of the recorded icon set, or drawn
// for Ferrow; and the few symbols that once stood in for something else (a floppy disk for a drive, two
// overlapping shapes for "stopped") are our own drawings now.

#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(GlyphSources, EverySymbolIsRecordedAndNoneIsAStandIn)
{
    const QDir glyphs(FerrowTest::sourceDir() + u"/resources/glyphs"_s);
    QFile sources(glyphs.filePath(u"SOURCES.txt"_s));
    ASSERT_TRUE(sources.open(QIODevice::ReadOnly));
    QHash<QString, QString> origin;
    for (const QString& line : QString::fromUtf8(sources.readAll()).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QString name = line.section(u' ', 0, 0);
        EXPECT_FALSE(origin.contains(name)) << "named twice: " << name.toStdString();
        origin.insert(name, line.section(u' ', 1, 1));
        EXPECT_TRUE(glyphs.exists(name)) << "recorded but missing: " << name.toStdString();
    }
    for (const QString& file : glyphs.entryList({u"*.svg"_s}, QDir::Files))
        EXPECT_TRUE(origin.contains(file)) << "not recorded: " << file.toStdString();

    const struct {
        const char* glyph;
        const char* notFrom;
    } standIns[] = {{"internaldrive.svg", "icons/outline/device-floppy.svg"},
                    {"stop.circle.svg", "icons/outline/circle-square.svg"}};
    for (const auto& row : standIns)
        EXPECT_NE(origin.value(QString::fromLatin1(row.glyph)), QString::fromLatin1(row.notFrom))
            << row.glyph;
}
