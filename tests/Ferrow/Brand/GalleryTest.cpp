/*
 * Builds one window holding the brand controls in their normal, hovered, disabled and filled
 * forms, then photographs it and checks the pixels. The widgets share one environment of clock,
 * tip centre and logos; a second copy of it, marked as a snapshot with a forced tip, serves the
 * still fields and the tip layer. Hover events go in after the tree is complete, a first picture
 * settles the layout, and only then are the layer's state and the colours read. The colour and
 * fault checks run at scale 1 and again at scale 2.
 */
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Choosers.h"
#include "Ferrow/Brand/CutName.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/HelpTipLayer.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ServiceMark.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeySequence>
#include <gtest/gtest.h>

using namespace Ferrow;

namespace {

// Wraps the items in a plain widget, so a finished row can itself be an item of another row, as
// the service marks are further down. The layout takes each item over as a child of the box, and
// the trailing stretch keeps the items at their own widths on the left.
QWidget* row(QWidget* parent, std::initializer_list<QWidget*> items)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* item : items)
        layout->addWidget(item, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return box;
}

// Sends the enter event straight to the widget, so no real pointer is needed and several controls
// can look hovered at the same time. No leave event follows, which keeps them hovered for every
// picture.
void hover(QWidget* w)
{
    QEnterEvent enter(QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)), w->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(w, &enter);
}

} // namespace

TEST(Gallery, EveryControlInEachStateDrawsInTheBrandFacesAndColours)
{
    // The cast gives null unless the running application is a full QApplication, so one must exist
    // before this test starts.
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    WindowChrome::applyLook(app);
    // Registered before the first widget is built, because Qt quietly substitutes another family
    // for one it does not know, and text would then be measured and drawn in the wrong face.
    Fonts::registerAll();
    // Clock, tips and logos are declared ahead of the gallery. Locals are destroyed in reverse
    // order, so the pointers held in env stay valid until the gallery and its children are gone.
    RcloneKit::ManualClock clock;
    HelpTipCenter tips(clock);
    // With no folder to read from, no logo can load, so the service marks below fall back to their
    // symbols and the picture does not depend on logo files.
    Logos logos(std::nullopt);
    ViewEnv env;
    env.clock = &clock;
    env.tips = &tips;
    env.logos = &logos;
    ViewEnv still = env;
    still.isSnapshot = true;
    // This is the opening of the green Copy button's help text. No other help text in the gallery
    // begins this way, so exactly one control can match.
    still.forcedTip = QStringLiteral("Copies the chosen");

    QWidget gallery;
    gallery.setObjectName(QStringLiteral("gallery"));
    WindowChrome::apply(gallery, env);
    gallery.resize(900, 1000);
    auto* column = new QVBoxLayout(&gallery);
    // The 24 pixel margin leaves bare background around the controls; the check of the point (4,
    // 4) relies on it.
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    column->addWidget(new Lockup(22, &gallery));
    // Built without a parent: adding a widget to a layout that belongs to the gallery makes it the
    // gallery's child, which then deletes it.
    column->addWidget(new Eyebrow(QStringLiteral("Buttons"), Palette::textTertiary(),
                                  QStringLiteral("slider.horizontal.3")));
    auto* plain =
        new CapsButton(env, {QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise")}, &gallery);
    // Same look as its neighbour apart from the title; it differs in the picture only once hover()
    // has been called on it near the end.
    auto* plainHover =
        new CapsButton(env, {QStringLiteral("Hovered"), QStringLiteral("arrow.clockwise")}, &gallery);
    auto* plainOff = new CapsButton(
        env, {QStringLiteral("Off"), std::nullopt, false, CapsButton::Tone::grey, false}, &gallery);
    auto* grey = new CapsButton(
        env, {QStringLiteral("Compare"), QStringLiteral("arrow.left.arrow.right"), true}, &gallery);
    auto* greyHover = new CapsButton(env, {QStringLiteral("Grey hovered"), std::nullopt, true}, &gallery);
    auto* greyOff = new CapsButton(
        env, {QStringLiteral("Grey off"), std::nullopt, true, CapsButton::Tone::grey, false}, &gallery);
    column->addWidget(row(&gallery, {plain, plainHover, plainOff, grey, greyHover, greyOff}));
    // A named look rather than an inline list, because the help and the keys are filled in
    // afterwards. The tip checks below read both back through the layer.
    CapsButton::Look copyLook{QStringLiteral("Copy"), QStringLiteral("square.and.arrow.down"), true,
                              CapsButton::Tone::green};
    copyLook.help = QStringLiteral("Copies the chosen files to this computer.");
    copyLook.keys = tipKeys(QKeySequence(Qt::CTRL | Qt::Key_C));
    auto* green = new CapsButton(env, copyLook, &gallery);
    auto* greenHover = new CapsButton(
        env, {QStringLiteral("Green hovered"), std::nullopt, true, CapsButton::Tone::green}, &gallery);
    auto* greenOff = new CapsButton(
        env, {QStringLiteral("Green off"), std::nullopt, true, CapsButton::Tone::green, false}, &gallery);
    auto* icon = new IconButton(env, {QStringLiteral("gearshape"), QStringLiteral("Settings")}, &gallery);
    auto* iconHover = new IconButton(env, {QStringLiteral("chevron.left"), QStringLiteral("Back")}, &gallery);
    auto* iconOff = new IconButton(
        env, {QStringLiteral("trash"), QStringLiteral("Delete"), std::nullopt, std::nullopt, false},
        &gallery);
    auto* crumb =
        new TextButton(env, {QStringLiteral("Documents"), false, Palette::textSecondary()}, &gallery);
    auto* crumbBold =
        new TextButton(env, {QStringLiteral("Projects"), true, Palette::textSecondary()}, &gallery);
    column->addWidget(
        row(&gallery, {green, greenHover, greenOff, icon, iconHover, iconOff, crumb, crumbBold}));

    column->addWidget(new Eyebrow(QStringLiteral("Fields and toggles"), Palette::textTertiary()));
    auto* field = new BrandField(
        env, {QStringLiteral("Search this folder"), QStringLiteral("magnifyingglass")}, {}, &gallery);
    auto* filled =
        new BrandField(env, {QStringLiteral("Name")}, QStringLiteral("report_2024_01_15.tar"), &gallery);
    column->addWidget(row(&gallery, {field, filled}));
    BrandField::Look secret{QStringLiteral("Password"), QStringLiteral("key"), true};
    // These two fields take the still environment instead of env, so they are drawn as in a
    // snapshot. Thirty characters of secret and a note longer than its line limit test how each
    // handles too much text.
    auto* secretPicture =
        new BrandField(still, secret, QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"), &gallery);
    BrandField::Look notes{QStringLiteral("Notes"), QStringLiteral("doc.text"), false, 2, 4};
    auto* notesPicture =
        new BrandField(still, notes,
                       QStringLiteral("A longer note that wraps over more than one line in a still "
                                      "picture of the field, up to its most lines and no further than "
                                      "that, however long it grows."),
                       &gallery);
    column->addWidget(row(&gallery, {secretPicture, notesPicture}));
    auto* toggleOn =
        new BrandToggle(env, {QStringLiteral("Calculate all sizes"), QStringLiteral("sum")}, true, &gallery);
    auto* toggleOff = new BrandToggle(env, {QStringLiteral("Show hidden files")}, false, &gallery);
    column->addWidget(row(&gallery, {toggleOn, toggleOff}));

    column->addWidget(new Eyebrow(QStringLiteral("Choosers"), Palette::textTertiary()));
    auto* segmented = new Segmented(
        env, {{QStringLiteral("Password"), 1}, {QStringLiteral("Key file"), 2}, {QStringLiteral("Agent"), 3}},
        2, QStringLiteral("How to log in to the server."), &gallery);
    // The chosen value 9 belongs to neither option, so this chooser is drawn with nothing
    // selected.
    auto* none =
        new Segmented(env, {{QStringLiteral("One"), 1}, {QStringLiteral("Two"), 2}}, 9, {}, &gallery);
    column->addWidget(row(&gallery, {segmented, none}));
    auto* tabs = new TabStrip(env,
                              {{QStringLiteral("general"), QStringLiteral("General"),
                                QStringLiteral("gearshape"), QStringLiteral("Settings for every window.")},
                               {QStringLiteral("transfers"), QStringLiteral("Transfers"),
                                QStringLiteral("arrow.up.arrow.down"), QStringLiteral("How files are sent.")},
                               {QStringLiteral("accounts"), QStringLiteral("Accounts"),
                                QStringLiteral("person.2"), QStringLiteral("Signed-in accounts.")}},
                              QStringLiteral("transfers"), &gallery);
    column->addWidget(tabs);

    column->addWidget(new Eyebrow(QStringLiteral("Marks, names and notices"), Palette::textTertiary()));
    auto* marks = row(&gallery, {new ServiceMark(env, {QStringLiteral("drive"), {}, {}}, 28, &gallery),
                                 new ServiceMark(env, {QStringLiteral("sftp"), {}, {}}, 28, &gallery),
                                 new ServiceMark(env, {QStringLiteral("crypt"), {}, {}}, 28, &gallery)});
    // The second text is the part of the name to keep in view when the name is cut. The 200 pixel
    // width set next is too narrow for the whole name, which forces that case.
    auto* name = new CutName(QStringLiteral("report_2024_01_15_backup_server_east.tar"),
                             QStringLiteral("…01_15…"), Fonts::face(Fonts::Face::latoBold, 15),
                             Palette::text(), Fonts::face(Fonts::Face::latoRegular, 13), &gallery);
    name->setFixedWidth(200);
    auto* sentence =
        new BrandLabel(QStringLiteral("A sentence that runs on for longer than the room it has been given "
                                      "and so is cut at the end of its second line."),
                       BrandLabel::fitted(Fonts::face(Fonts::Face::latoRegular, 15), Palette::textSecondary(),
                                          LineFit::sentence),
                       &gallery);
    // Narrow enough that the sentence overruns its two lines; the cutTexts() check below needs it
    // to be cut.
    sentence->setFixedWidth(300);
    column->addWidget(row(&gallery, {marks, name, sentence}));
    column->addWidget(new Hairline(false, &gallery));
    auto* notices = row(
        &gallery, {new Notice(QStringLiteral("This folder is empty."), false, QStringLiteral("folder"),
                              nullptr, &gallery),
                   new Notice(QStringLiteral("The remote could not be listed: the server refused the login."),
                              true, QStringLiteral("exclamationmark.triangle.fill"),
                              new CapsButton(env, {QStringLiteral("Try again")}), &gallery)});
    notices->setMinimumHeight(200);
    column->addWidget(notices);
    // Takes up the height left over, so the rows above are not spread apart to fill the 1000
    // pixels.
    column->addStretch(1);
    // The layer of a picture: the forced tip shows at once, without its appear animation.
    auto* layer = new HelpTipLayer(gallery, still);

    // The casts give the list one common element type, which the loop needs since the buttons are
    // of different classes.
    for (QWidget* w : {static_cast<QWidget*>(plainHover), static_cast<QWidget*>(greyHover),
                       static_cast<QWidget*>(greenHover), static_cast<QWidget*>(iconHover)})
        hover(w);
    // The result is dropped: this picture is taken so that the gallery, which is never shown on
    // screen, is laid out before the layer is asked what it shows.
    FerrowTest::picture(gallery, QStringLiteral("layout"));
    // An assertion that stops the test, since the next lines read through the optional and would
    // be undefined if it were empty.
    ASSERT_TRUE(layer->shown().has_value());
    EXPECT_EQ(layer->shown()->control, green);
    EXPECT_EQ(layer->shown()->tip.keys, QStringLiteral("Ctrl+C"));

    // Points are given in the gallery's own coordinates, so the same ones serve at both scales.
    for (const qreal scale : {1.0, 2.0}) {
        const auto shot = FerrowTest::picture(gallery, QStringLiteral("gallery"), scale);
        EXPECT_EQ(FerrowTest::faults(shot, gallery), QStringList());
        EXPECT_EQ(shot.colourAt(QPointF(4, 4)), Palette::void_());
        // The green button's fill, beside its symbol.
        EXPECT_EQ(shot.colourAt(QPointF(green->mapTo(&gallery, QPoint(4, green->height() / 2)))),
                  Palette::done());
        // A disabled green button: done at half opacity over the void.
        const QColor off =
            shot.colourAt(QPointF(greenOff->mapTo(&gallery, QPoint(4, greenOff->height() / 2))));
        // Half of each green channel: (238 + 28) / 2 = 133, so 131 to 135 passes, leaving room for
        // rounding in the blend.
        EXPECT_NEAR(off.green(), (238 + 28) / 2, 2);
        // Only the sentence and the name are cut; both may be.
        EXPECT_TRUE(shot.cutTexts().contains(sentence->text()));
    }
    EXPECT_TRUE(name->showsMiddle());
    // QFontInfo reports the family really in use, not the one asked for, so a face that failed to
    // register shows up here as a substitute.
    EXPECT_EQ(QFontInfo(Fonts::face(Fonts::Face::barlowSemiBold, 19)).family(), QStringLiteral("Barlow"));
    // Only notes the platform; the test passes in the same way on others.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        SUCCEED() << "drawn under X";
}
