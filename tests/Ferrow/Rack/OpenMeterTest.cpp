// The meter of the remote open in the remote panel: shown only for a remote whose account has no
// block of its own in the sidebar, and only while something is counted for it.

#include "Ferrow/Rack/OpenMeter.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"

#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;

TEST(OpenMeter, ShowsTheOpenRemotesMeterOnlyOutsideAnAccountsBlock)
{
    const QList<Remote> remotes{{"solo", "drive", {}}, {"mine", "drive", {}}, {"box", "sftp", {}}};
    RackPlan::Input input;
    input.limitedTypes = {"drive"};
    input.named = {{"mine", "Studio"}};
    input.serviceGroups = RemoteDirectory::groups(remotes, {}, input.named, {});
    const QList<RackUnit> units = RackPlan::units(input);
    MeterFigures counted;
    counted.used = 5'000'000'000;
    counted.cap = 750'000'000'000;
    QStringList asked;
    const OpenMeter::Figures some = [&](const QString& meter, qint64) {
        asked.append(meter);
        return std::optional(counted);
    };
    const OpenMeter::Figures none = [](const QString&, qint64) { return std::optional<MeterFigures>(); };
    const QDateTime now(QDate(2026, 11, 3), QTime(9, 30), QTimeZone::utc());

    const struct {
        const char* what;
        std::optional<QString> open;
        const OpenMeter::Figures* figures;
        bool shown;
    } table[] = {
        {"nothing open", std::nullopt, &some, false},
        {"a Drive remote of no known account", "solo", &some, true},
        {"the same with nothing counted", "solo", &none, false},
        {"a known account shows its meter in its own block", "mine", &some, false},
        {"a server has no meter", "box", &some, false},
        {"a remote the rack does not hold", "gone", &some, false},
    };
    for (const auto& row : table) {
        const auto look = OpenMeter::lookFor(units, row.open, *row.figures, 750, now);
        EXPECT_EQ(look.has_value(), row.shown) << row.what;
        if (look) {
            EXPECT_EQ(look->title, "solo") << "titled with the remote's own name";
            EXPECT_TRUE(look->alone);
            EXPECT_EQ(look->figures, counted);
            EXPECT_EQ(look->now, now);
        }
    }
    EXPECT_EQ(asked.size(), 1) << "figures are asked for only where a meter may show";

    OpenMeter meter{ViewEnv{}};
    meter.setLook(OpenMeter::lookFor(units, QString("solo"), some, 750, now));
    EXPECT_FALSE(meter.isHidden());
    ASSERT_TRUE(meter.well());
    meter.setLook(std::nullopt);
    EXPECT_TRUE(meter.isHidden());
    EXPECT_FALSE(meter.well());
}
