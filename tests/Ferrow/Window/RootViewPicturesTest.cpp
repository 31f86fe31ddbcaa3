#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/RootWindow.h"
#include "Ferrow/Window/TopBar.h"
#include "Ferrow/Window/WindowFixture.h"
#include "support/pictures/Picture.h"

#include <gtest/gtest.h>

using namespace Ferrow;

TEST(RootViewPictures, TheWindowInItsMainStates)
{
    FerrowTest::WindowEnv w;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    RootView view(w.env, *model, FerrowTest::quietParts());
    view.resize(1433, 900);
    FerrowTest::fillPanels(view);
    const auto shot = FerrowTest::picture(view, QStringLiteral("window-ready"));
    EXPECT_EQ(FerrowTest::faults(shot, view), QStringList());
}
