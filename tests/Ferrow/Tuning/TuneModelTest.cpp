// The files-at-once menu of a remote, from the stored records and pins.
#include "Ferrow/Tuning/TuneModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Tuning/TuneRules.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

// Stores speed records and pins in settings held in memory, then asks for the pin menu of three
// remotes under a 1 GiB budget. Each expected menu lists the number used without a pin, the
// choices for that kind, and the pin if one is set.
TEST(TuneModel, ThePinMenuOffersTheKindsChoicesAndTheNumberWithoutAPin)
{
    AppSettings settings(std::make_shared<MemoryStore>());
    SpeedRecord tested{12};
    tested.testedAt = QDateTime::currentDateTimeUtc();
    // Drive's record is keyed by kind and the server's by name, so gd reaches 12 through
    // kind:drive. The record of 2 has no test time, so s gets 4 instead.
    settings.setSpeedRecords(
        toJson(SpeedRecords{{u"kind:drive"_s, tested}, {u"remote:s"_s, SpeedRecord{2}}}));
    settings.setSpeedPins({{u"gd"_s, 2}, {u"s"_s, 8}});
    const qint64 budget = TuneRules::GiB;
    EXPECT_EQ(TuneModel::pinMenu(settings, Remote{u"gd"_s, u"drive"_s, {}}, budget),
              (TuneModel::PinMenu{12, {1, 2, 4, 8, 16}, 2}))
        << "the tested number, whatever the remote's own pin";
    EXPECT_EQ(TuneModel::pinMenu(settings, Remote{u"s"_s, u"sftp"_s, {}}, budget),
              (TuneModel::PinMenu{4, {1, 2, 4, 8}, 8}))
        << "an untested record gives the start";
    // With neither record nor pin, b still gets 4, and its pin stays empty.
    EXPECT_EQ(TuneModel::pinMenu(settings, Remote{u"b"_s, u"s3"_s, {}}, budget),
              (TuneModel::PinMenu{4, {1, 2, 4, 8, 16, 32}, std::nullopt}));
}
