/*
 * Checks what the rack gets from the sample model, which is used here without being started: the
 * units planned from its rack input, the scope and sign-in words of single remotes, and the day's
 * meter figures. The account key and cap found on the studio unit are the same values passed to
 * meterFigures() at the end. Detection is switched off partway, so the sign-in checks depend on
 * their order.
 */
#include "Ferrow/App/AppModel.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "support/QStringPrinter.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;

namespace {

// Returns a copy, or a default Remote when the model has none of that name.
Remote named(const AppModel& model, const QString& name)
{
    for (const Remote& remote : model.remotes())
        if (remote.name == name)
            return remote;
    return {};
}

} // namespace

TEST(AppModelRack, TheSampleRemotesMakeARackWithSignInWords)
{
    // Set before the model is made, so that standard paths looked up from then on lead to Qt's
    // test folders and not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    const QList<RackUnit> units = RackPlan::units(model->rackInput());
    ASSERT_FALSE(units.isEmpty());
    // The typed Drive account is one unit of its remotes, personal drive first, counted under its key.
    const auto studio = std::find_if(units.cbegin(), units.cend(),
                                     [](const RackUnit& u) { return u.label == "studio@example.com"; });
    // Has to stop the test on failure, because the lines below dereference the iterator.
    ASSERT_NE(studio, units.cend());
    EXPECT_EQ(studio->remotes.first().name, "gdrive");
    EXPECT_EQ(studio->meter, "account:studio@example.com");
    EXPECT_EQ(studio->cap, 750'000'000'000);
    EXPECT_TRUE(studio->meterIsInBlock());

    EXPECT_EQ(model->scope(named(*model, "SharedDrive_Client_A")), "Shared drive");
    EXPECT_EQ(model->scope(named(*model, "gdrive")), "My Drive");
    EXPECT_EQ(model->scope(named(*model, "dropbox")), std::nullopt);

    const SignIn typed = model->signIn(named(*model, "gdrive"));
    EXPECT_EQ(typed.kind, SignIn::Case::known);
    EXPECT_EQ(typed.words(), "studio@example.com");
    const SignIn box = model->signIn(named(*model, "dropbox"));
    EXPECT_EQ(box.kind, SignIn::Case::unknown);
    EXPECT_EQ(box.words(), "Account not known yet");
    model->settings().setDetectAccounts(false);
    // The same remote as above: its account is still unknown, but the reason now follows the
    // setting.
    EXPECT_EQ(model->signIn(named(*model, "dropbox")).why, SignIn::Why::switchedOff);
    // A bucket's identity names a place, not a sign-in.
    EXPECT_EQ(model->signIn(named(*model, "stills-r2")).kind, SignIn::Case::place);

    // The sample's day so far, against its cap.
    const auto figures =
        model->meterFigures("account:studio@example.com", 750'000'000'000, QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(figures.has_value());
    EXPECT_EQ(figures->used, 312'000'000'000);
    EXPECT_EQ(figures->downloaded, 86'000'000'000);
    EXPECT_EQ(figures->cap, 750'000'000'000);
}
