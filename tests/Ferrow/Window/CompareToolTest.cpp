// The tools bar's Compare in the window: the sheet opens for the folder chosen on this computer's panel and
// the remote child of its name, and its own Cancel clears the panel's sheet and closes it.

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Compare/CompareSheet.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/Window/RootView.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/ToolsBar.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

// Both panels are seeded by hand, so the button's state depends only on what this test loads and
// chooses: one local folder named Shoot, and a remote folder holding a child of the same name.
TEST(CompareTool, OpensTheCompareSheetOverTheRemotePanel)
{
    FerrowTest::WindowEnv w(false);
    auto app = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *app, FerrowTest::quietParts());
    view.resize(1560, 900);
    view.show();
    const RemoteLocation here(u":local"_s, u"/home/u/Movies"_s);
    const RemoteLocation shoot = here.child(u"Shoot"_s);
    // The entry's first argument is the same path string that choose() is given on the next line.
    // The two must match for the choice to name this entry.
    view.local().loadSample(here, {RemoteEntry(shoot.path, shoot, true)});
    view.local().choose({shoot.path});
    view.remote().loadSample(RemoteLocation(u"gdrive"_s, u"Backup"_s),
                             {FerrowTest::entry(u"gdrive"_s, u"Backup/Shoot"_s, true)});

    auto* compare = view.topBar()->tools()->findChild<CapsButton*>(u"compare"_s);
    ASSERT_TRUE(compare);
    ASSERT_TRUE(compare->isOn());
    compare->click();
    ASSERT_TRUE(view.remoteSheets().open());
    auto* sheet = view.remoteSheets().open()->findChild<CompareSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->model().local(), shoot.path);
    // The local side is a plain path, while the remote side carries its remote's name: "gdrive"
    // and "Backup/Shoot" give "gdrive:Backup/Shoot".
    EXPECT_EQ(sheet->model().remote(), u"gdrive:Backup/Shoot"_s);
    EXPECT_EQ(view.remoteSheets().open()->width(), CompareSheet::sheetWidth);

    view.remoteSheets().open()->findChild<CapsButton*>(u"cancel"_s)->click();
    // Nothing spins the event loop after the click, so both states must already have changed when
    // it returns.
    EXPECT_FALSE(view.remote().sheet());
    EXPECT_FALSE(view.remoteSheets().open());
}
