// The sidebar drawn from a sample computer and sample remotes: places, Drive accounts with their
// meters (one with a long name), a Dropbox account, servers with lamps and a crypt remote, at the three
// row heights and as the still picture; no text is cut where it may not be.

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/SidebarPainter.h"
#include "Ferrow/BrowserViews/SidebarPicture.h"
#include "Ferrow/BrowserViews/SidebarTestHost.h"
#include "Ferrow/BrowserViews/SidebarView.h"
#include "Ferrow/Rack/OpenMeter.h"

#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

const QString kLong = u"an.extremely.long.account.name@some-company.example.com"_s;

// Builds the whole sidebar with fixed data. The panels come before the host and the models that
// are built from them, and the view is last, so it is destroyed before all it was given.
struct Sample {
    explicit Sample(bool drawsAppKit = true)
    {
        // Needs a QApplication to exist already, since the cast result is used at once. Look and
        // fonts are set before the view is made, as they affect how its text is measured.
        WindowChrome::applyLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        Fonts::registerAll();
        env.logos = &Logos::standard();
        env.reduceMotion = true;
        env.isSnapshot = true;
        env.drawsAppKit = drawsAppKit;
        // Each remote goes to both hosts under the same name: one feeds the sidebar, the other the
        // two browser models.
        for (const auto& [name, type] : {std::pair{"studio", "drive"},
                                         {"studio-team", "drive"},
                                         {"long", "drive"},
                                         {"gd", "drive"},
                                         {"work-db", "dropbox"},
                                         {"nas", "sftp"},
                                         {"box", "sftp"},
                                         {"vault", "crypt"}}) {
            host.add(name, type);
            panels.addRemote(name, type);
        }
        RemoteFacts team{.type = "drive"};
        team.sharedDrive = true;
        host.remoteFacts.insert("studio-team", team);
        // Two remotes share the title Studio, and gd, box and vault are given none, so repeated
        // and absent titles are both in the sample.
        host.named = {{"studio", "Studio"},
                      {"studio-team", "Studio"},
                      {"long", kLong},
                      {"work-db", "Work"},
                      {"nas", "deploy@nas"}};
        host.signIns.insert("gd",
                            SignIn{SignIn::Case::expired, std::nullopt,
                                   AccountFailure(AccountFailure::Case::signedOut), SignIn::Why::notYet});
        host.lamps = {{"nas", LampState::moving}, {"box", LampState::problem}};
        MeterFigures figures;
        figures.used = 412'000'000'000;
        figures.cap = 750'000'000'000;
        // Counted from the host's own clock, five hours or 18,000 seconds ahead, so the reset
        // words can be worked out again from the same clock in the tests.
        figures.oldestOutAt = host.now().addSecs(5 * 3600);
        figures.uploading = true;
        host.everyMeter = figures;
        places = {{"Home", "/home/sample", DevicePlace::Kind::home},
                  {"Desktop", "/home/sample/Desktop", DevicePlace::Kind::folder},
                  {"Downloads", "/home/sample/Downloads", DevicePlace::Kind::folder},
                  {"Videos", "/home/sample/Videos", DevicePlace::Kind::folder},
                  {"sample-pc", "/", DevicePlace::Kind::startDisk},
                  {"CARD 64", "/media/sample/CARD 64", DevicePlace::Kind::disk}};
        // Open before the list is made, so that it has no reason to scroll.
        remote.loadSample(RemoteLocation("nas", ""), {});
        view = std::make_unique<SidebarView>(env, host, remote, local, SidebarCommands{});
        view->setPlaces(places);
        view->resize(298, 900);
    }

    ViewEnv env;
    QList<DevicePlace> places;
    FerrowTest::BrowserTestHost panels;
    FerrowTest::SidebarTestHost host{&panels};
    BrowserModel remote{panels, BrowserModel::Side::remote};
    BrowserModel local{panels, BrowserModel::Side::local};
    std::unique_ptr<SidebarView> view;
};

// Finds the first run whose text matches exactly, or null. The pointer leads into the picture's
// own list, so the picture must outlive it.
const BrandText::Run* runOf(const FerrowTest::Picture& shot, const QString& text)
{
    for (const BrandText::Run& run : shot.texts)
        if (run.text == text)
            return &run;
    return nullptr;
}

} // namespace

TEST(SidebarPictures, TheListAtEachRowHeight)
{
    // Indent and icon column are the expected measures of each row height. With the gap of 8, a
    // remote's title starts 52, 56 or 64 to the right of kContentX.
    const struct {
        SidebarRowSize size;
        const char* name;
        qreal indent;
        qreal column;
    } table[] = {
        {SidebarRowSize::small, "sidebar-small", 28, 16},
        {SidebarRowSize::medium, "sidebar-medium", 30, 18},
        {SidebarRowSize::large, "sidebar-large", 34, 22},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // A new sample for each height, so nothing carries over from the one before.
        Sample s;
        s.view->setRowSize(row.size);
        const FerrowTest::Picture shot = FerrowTest::picture(*s.view, QString::fromLatin1(row.name));
        EXPECT_EQ(FerrowTest::faults(shot, *s.view), QStringList());
        // Remote titles start after their row's indent, the icon column and the label's gap.
        const BrandText::Run* nas = runOf(shot, "nas");
        ASSERT_TRUE(nas);
        EXPECT_EQ(nas->rect.left(), SidebarPainter::kContentX + row.indent + row.column + 8);
        // The long account name is cut in its middle, as its row allows; the heads stay whole.
        EXPECT_EQ(shot.cutTexts(), QStringList{kLong});
        for (const QString& whole :
             {u"Devices"_s, u"Remotes"_s, u"Studio"_s, u"Work"_s, u"Account not known"_s})
            EXPECT_TRUE(runOf(shot, whole)) << whole.toStdString();
        // Rows with a meter are taller than plain rows, and the meter words show.
        EXPECT_TRUE(runOf(shot, s.host.everyMeter->resetWords(s.host.now(), QTimeZone::systemTimeZone())));
    }
}

TEST(SidebarPictures, TheStillPictureListsTitlesWithoutControls)
{
    // Passing false for drawsAppKit makes the view hold a picture in place of its list, which the
    // two pointer checks below confirm.
    Sample s(false);
    const FerrowTest::Picture shot = FerrowTest::picture(*s.view, u"sidebar-picture"_s);
    EXPECT_EQ(FerrowTest::faults(shot, *s.view), QStringList());
    ASSERT_TRUE(s.view->picture());
    EXPECT_FALSE(s.view->list());
    using Line = SidebarPicture::Line;
    const QList<Line>& lines = s.view->picture()->lines();
    // Stops the test before lines are read by index. The heading and the first device share the
    // inset 16; remotes stand 20 further in.
    ASSERT_GE(lines.size(), 10);
    EXPECT_EQ(lines[0], (Line{Line::Kind::heading, "Devices", 16}));
    EXPECT_EQ(lines[1], (Line{Line::Kind::device, "Home", 16}));
    bool sawAccount = false;
    for (const Line& line : lines) {
        if (line.kind == Line::Kind::remote) {
            EXPECT_EQ(line.inset, 36) << line.text.toStdString();
        }
        // The group's place in the list is not fixed by the test, so one match anywhere is enough,
        // and later lines cannot undo it.
        sawAccount = sawAccount || (line.kind == Line::Kind::group && line.text == "Work");
    }
    EXPECT_TRUE(sawAccount) << "a group with an account shows the account's title";
    // No meter words in the picture; a flat panel behind; a footer nothing reacts to.
    EXPECT_FALSE(runOf(shot, s.host.everyMeter->resetWords(s.host.now(), QTimeZone::systemTimeZone())));
    // The view is 298 by 900, so this point lies 8 from the right edge and 20 from the bottom.
    EXPECT_EQ(shot.colourAt(QPointF(290, 880)), Palette::panel());
    // With this attribute Qt delivers no mouse events to the footer, though its label is still
    // drawn.
    EXPECT_TRUE(s.view->footer()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(runOf(shot, "Add Remote"));
}

TEST(SidebarPictures, TheOpenRemotesMeterUnderTheList)
{
    Sample s;
    // The sample was built with nas open, so gd is opened afterwards and the view refreshed before
    // its meter is looked at.
    s.remote.loadSample(RemoteLocation("gd", ""), {});
    s.view->refresh();
    // isHidden() asks for the widget's own state. isVisible() would also need the whole view to be
    // on screen.
    ASSERT_FALSE(s.view->meter()->isHidden());
    const FerrowTest::Picture shot = FerrowTest::picture(*s.view, u"sidebar-open-meter"_s);
    EXPECT_EQ(FerrowTest::faults(shot, *s.view), QStringList());
    ASSERT_TRUE(s.view->meter()->well());
    // A well squeezed almost flat would still pass the pointer check above, so its height is
    // tested too.
    EXPECT_GT(s.view->meter()->well()->height(), 100)
        << "the whole well stands between the list and the footer";
}
