#include "Ferrow/Rack/MeterWell.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/FirstFit.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Rack/RackPieces.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <optional>

using namespace Ferrow;
using RcloneKit::MeterFigures;

namespace {

constexpr qint64 GB = 1'000'000'000;

QDateTime at(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

struct Fixture : ::testing::Test {
    void SetUp() override
    {
        auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
        WindowChrome::applyLook(app);
        Fonts::registerAll();
        env.reduceMotion = true;
        env.clock = &clock;
        env.tips = &tips;
    }
    MeterWell::Look look(MeterFigures figures, bool alone = false)
    {
        return {alone ? QString("work-drive") : QString("me.and.my.long.name@example.com"),
                figures,
                750,
                at("2026-03-04T10:00:00Z"),
                alone,
                QTimeZone::utc()};
    }
    RcloneKit::ManualClock clock;
    HelpTipCenter tips{clock};
    ViewEnv env;
};

QStringList texts(const FerrowTest::Picture& shot)
{
    QStringList out;
    for (const auto& run : shot.texts)
        out.append(run.text);
    return out;
}

} // namespace

TEST_F(Fixture, OverFullAndNormalWells)
{
    const MeterFigures over{.used = 760 * GB,
                            .cap = 750 * GB,
                            .downloaded = 12 * GB,
                            .since = at("2026-03-03T11:00:00Z"),
                            .oldestOutAt = at("2026-03-04T11:01:00Z"),
                            .backUnderAt = at("2026-03-04T12:00:00Z"),
                            .stopAt = at("2026-03-04T09:05:00Z"),
                            .uploading = true};
    MeterWell overWell(env, look(over));
    overWell.resize(300, overWell.sizeHint().height());
    const auto overShot = FerrowTest::picture(overWell, "well-over", 2);
    EXPECT_EQ(FerrowTest::faults(overShot, overWell), QStringList());
    const QStringList overTexts = texts(overShot);
    for (const char* shown :
         {"Google said stop today at 09:05", "760 of 750 GB", "OVER BY 10 GB", "BACK UNDER", "today 12:00",
          "yesterday 11:00", "Downloaded 12 GB", "THIS APP ONLY", "ESTIMATE"})
        EXPECT_TRUE(overTexts.contains(QString::fromLatin1(shown))) << shown;
    EXPECT_EQ(overWell.blocks().size(), 4);
    EXPECT_TRUE(overWell.blockTip(2).startsWith("The estimate is over the 750 GB limit."));
    EXPECT_TRUE(overWell.blockTip(3).endsWith(
        "Back under is when enough uploads have aged out to be under the limit."));
    EXPECT_EQ(overWell.accessibleName(),
              over.spoken(look(over).title, 750, look(over).now, false, QTimeZone::utc()));
    EXPECT_EQ(overShot.colourAt(QPointF(4, 4)), Palette::inset());
    auto* bar = overWell.findChild<LevelBar*>();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->look().over);
    EXPECT_EQ(overShot.colourAt(bar->mapTo(&overWell, QPoint(0, 0)) + QPointF(250, 4)), Palette::flag());

    const MeterFigures full{.used = 750 * GB, .cap = 750 * GB};
    MeterWell fullWell(env, look(full, true));
    fullWell.resize(300, fullWell.sizeHint().height());
    const auto fullShot = FerrowTest::picture(fullWell, "well-full", 2);
    EXPECT_EQ(FerrowTest::faults(fullShot, fullWell), QStringList());
    const QStringList fullTexts = texts(fullShot);
    for (const char* shown : {"Full", "0 left", "THIS REMOTE ONLY", "FREES UP", "-"})
        EXPECT_TRUE(fullTexts.contains(QString::fromLatin1(shown))) << shown;
    EXPECT_EQ(fullWell.blocks().size(), 3);
    EXPECT_TRUE(fullWell.blockTip(1).startsWith("Three quarters or more"));
    EXPECT_TRUE(fullWell.blockTip(0).startsWith("Counts only what this app moved for this one remote"));
    EXPECT_EQ(fullTexts.count("-"), 2);

    const MeterFigures normal{.used = 120 * GB, .cap = 750 * GB, .oldestOutAt = at("2026-03-05T08:00:00Z")};
    MeterWell normalWell(env, look(normal));
    normalWell.resize(300, normalWell.sizeHint().height());
    const auto normalShot = FerrowTest::picture(normalWell, "well-normal", 2);
    EXPECT_EQ(FerrowTest::faults(normalShot, normalWell), QStringList());
    EXPECT_TRUE(texts(normalShot).contains("630 left"));
    EXPECT_TRUE(texts(normalShot).contains("tomorrow 08:00"));
    EXPECT_FALSE(texts(normalShot).contains("Full"));
    EXPECT_TRUE(normalWell.blockTip(1).startsWith("How much of the 750 GB upload limit"));
}

TEST_F(Fixture, TheScaleRearrangesAsItNarrows)
{
    const MeterFigures both{.used = 300 * GB, .cap = 750 * GB, .uploading = true, .downloading = true};
    std::vector<int> arrangements;
    for (const int width : {420, 262, 180}) {
        QWidget box;
        auto* column = new QVBoxLayout(&box);
        column->setContentsMargins(0, 0, 0, 0);
        FirstFit* scale = meterScale(both);
        column->addWidget(scale);
        box.resize(width, 80);
        const auto shot = FerrowTest::picture(box, QString("scale-%1").arg(width), 2);
        EXPECT_EQ(FerrowTest::faults(shot, box), QStringList()) << width;
        EXPECT_EQ(shot.cutTexts(), QStringList()) << width;
        EXPECT_TRUE(texts(shot).contains("750 GB / 24 H")) << width;
        arrangements.push_back(scale->shownIndex());
    }
    EXPECT_EQ(arrangements, std::vector<int>({0, 1, 2}));

    // Nothing moving: the scale text alone.
    QWidget box;
    auto* column = new QVBoxLayout(&box);
    FirstFit* quiet = meterScale({.used = 0, .cap = 750 * GB});
    column->addWidget(quiet);
    box.resize(300, 40);
    const auto shot = FerrowTest::picture(box, "scale-quiet", 2);
    EXPECT_EQ(texts(shot), QStringList({"750 GB / 24 H"}));
    EXPECT_EQ(quiet->shownIndex(), 0);

    // In a well the scale follows the well's width.
    MeterWell well(env, look(both));
    well.resize(420, well.sizeHint().height());
    FerrowTest::picture(well, "well-wide", 2);
    EXPECT_EQ(well.scaleArrangement(), 0);
}

// A well narrower than its parts' rows: the level narrows inside the well's padding, the plates and
// the two times stand one over the other, each leading, and nothing is cut.
TEST_F(Fixture, ANarrowWellStacksItsPartsInsideItsPadding)
{
    const MeterFigures moving{.used = 300 * GB,
                              .cap = 750 * GB,
                              .since = at("2026-03-03T11:00:00Z"),
                              .oldestOutAt = at("2026-03-04T11:01:00Z"),
                              .uploading = true,
                              .downloading = true};
    MeterWell well(env, look(moving));
    well.resize(190, 640);
    const auto shot = FerrowTest::picture(well, "well-narrow", 2);
    EXPECT_EQ(FerrowTest::faults(shot, well), QStringList());
    EXPECT_EQ(shot.cutTexts(), QStringList());
    auto* bar = well.findChild<LevelBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->mapTo(&well, QPoint(0, 0)).x(), 18);
    EXPECT_LE(bar->mapTo(&well, QPoint(bar->width(), 0)).x(), well.width() - 18);
    const auto runOf = [&shot](const char* text) -> std::optional<BrandText::Run> {
        for (const auto& run : shot.texts)
            if (run.text == QString::fromLatin1(text))
                return run;
        return std::nullopt;
    };
    for (const auto& [upper, lower] :
         {std::pair{"THIS APP ONLY", "ESTIMATE"}, std::pair{"SINCE", "FREES UP"}}) {
        const auto first = runOf(upper);
        const auto second = runOf(lower);
        ASSERT_TRUE(first && second) << upper;
        EXPECT_NEAR(first->ink.left(), second->ink.left(), 1.0) << lower << " leads under " << upper;
        EXPECT_GT(second->ink.top(), first->ink.bottom()) << lower << " stands under " << upper;
    }
}
