// The step guide: eight numbered steps with their words, the two warnings, the step buttons (a page,
// or Set up) lined up in one column; the fifth button puts the three Drive scopes on the clipboard in
// place of what it held; Set up opens no page; Close and Escape close; and the sheet drawn.
#include "Ferrow/GoogleClient/ClientGuideSheet.h"
#include "ClientHostFixture.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/GoogleClient/ClientSheetParts.h"

#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

// The order of the members matters: the sheet is built last, from the environment and the desktop,
// and is destroyed first. Its two callbacks hold `this`, so a Guide must stay where it was made.
// They only note in `asked` what the sheet wanted, and nothing is really closed or opened.
struct Guide {
    FerrowTest::SheetEnv w;
    FerrowTest::PageDesktop desktop;
    QStringList asked;
    ClientGuideSheet sheet{w.env, desktop, [this] { asked.append(u"close"_s); },
                           [this] { asked.append(u"setUp"_s); }};
};

} // namespace

TEST(ClientGuideSheet, EachStepShowsItsWordsMarkAndButton)
{
    Guide g;
    const QList<ClientGuide::Step>& steps = ClientGuide::steps();
    ASSERT_EQ(steps.size(), 8);
    ASSERT_EQ(ClientGuide::tips().size(), 8);
    QStringList words;
    // The labels are found by object name, so renaming them in the sheet empties this list. The
    // count of 8 below would then fail, and first() must not be called on an empty list.
    for (const BrandLabel* label : g.sheet.findChildren<BrandLabel*>(u"stepWords"_s))
        words.append(label->text());
    QStringList marks;
    for (const WarningLine* line : g.sheet.findChildren<WarningLine*>(u"stepMark"_s))
        marks.append(line->label()->text());
    EXPECT_EQ(words.size(), 8);
    EXPECT_EQ(words.first(), u"Make a new project in Google Cloud. Any name will do."_s);
    EXPECT_EQ(marks, (QStringList{u"Left on Testing, every sign-in ends after 7 days."_s,
                                  u"It is your own app."_s}));

    struct Button {
        QString title;
        QString icon;
    };
    // One entry for each step in order; the last step has no button, which the empty optional
    // stands for.
    const std::optional<Button> buttons[] = {
        Button{u"New project"_s, u"link"_s}, Button{u"Drive API"_s, u"link"_s},
        Button{u"Branding"_s, u"link"_s},    Button{u"Audience"_s, u"link"_s},
        Button{u"Data access"_s, u"link"_s}, Button{u"Clients"_s, u"link"_s},
        Button{u"Set up"_s, u"key"_s},       std::nullopt};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i + 1);
        CapsButton* button = g.sheet.stepButton(i);
        // Has to stop the test when it fails, because the lines below use both the button and its
        // expected entry. The width of the row is compared before the missing button is skipped,
        // so the eighth row is checked too.
        ASSERT_EQ(button != nullptr, buttons[i].has_value());
        // Every row keeps the same room for its button, the last one too.
        EXPECT_EQ(g.sheet.buttonColumns().at(i)->width(), g.sheet.buttonColumn());
        if (!button)
            continue;
        EXPECT_EQ(button->look().title, buttons[i]->title);
        EXPECT_EQ(button->look().icon, buttons[i]->icon);
        EXPECT_FALSE(button->look().emphasis);
        EXPECT_EQ(button->look().help, ClientGuide::tips().at(i));
        EXPECT_LE(button->sizeHint().width(), g.sheet.buttonColumn());
    }
    // Only the first seven steps have a button to measure. The column must be exactly as wide as
    // the widest of them, while the check in the loop shows only that none is too wide.
    int widest = 0;
    for (int i = 0; i < 7; ++i)
        widest = std::max(widest, g.sheet.stepButton(i)->sizeHint().width());
    EXPECT_EQ(g.sheet.buttonColumn(), widest);
    EXPECT_TRUE(g.sheet.closeButton()->look().emphasis);
    EXPECT_EQ(g.sheet.closeButton()->look().help, u"Close this without doing anything."_s);
}

TEST(ClientGuideSheet, StepButtonsOpenTheirPagesAndTheFifthCopiesTheScopes)
{
    Guide g;
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    // The clipboard takes ownership of this object, so it is not deleted here. It holds HTML as
    // well as text so that a copy which replaced only the text would be noticed later.
    auto* before = new QMimeData;
    before->setText(u"what the user copied"_s);
    before->setHtml(u"<b>what the user copied</b>"_s);
    clipboard->setMimeData(before);

    // Leaves out position 4, which copies the scopes, and position 6, which is Set up. The
    // addresses below are expected in the order of these clicks.
    for (int position : {0, 1, 2, 3, 5})
        g.sheet.stepButton(position)->click();
    EXPECT_EQ(clipboard->text(), u"what the user copied"_s) << "only the fifth button copies";
    EXPECT_EQ(g.desktop.opened,
              (QStringList{u"https://console.cloud.google.com/projectcreate"_s,
                           u"https://console.cloud.google.com/apis/enableflow;apiid=drive.googleapis.com"_s,
                           u"https://console.cloud.google.com/auth/branding"_s,
                           u"https://console.cloud.google.com/auth/audience"_s,
                           u"https://console.cloud.google.com/auth/clients"_s}));

    g.desktop.opened.clear();
    g.sheet.stepButton(4)->click();
    // The three scopes are joined by commas without blanks: 37 characters with the first comma, 38
    // with the second and 55 for the last make the 130 checked below.
    const QString scopes = u"https://www.googleapis.com/auth/docs,https://www.googleapis.com/auth/drive,"
                           u"https://www.googleapis.com/auth/drive.metadata.readonly"_s;
    EXPECT_EQ(scopes.size(), 130);
    EXPECT_EQ(clipboard->text(), scopes);
    EXPECT_FALSE(clipboard->mimeData()->hasHtml()) << "what the clipboard held before is gone";
    EXPECT_EQ(g.desktop.opened, QStringList{u"https://console.cloud.google.com/auth/scopes"_s});
    // None of the six page buttons has asked to close the guide or to go to the setup sheet.
    EXPECT_TRUE(g.asked.isEmpty());

    // Set up opens no page and leaves for the setup sheet.
    g.desktop.opened.clear();
    g.sheet.stepButton(6)->click();
    EXPECT_TRUE(g.desktop.opened.isEmpty());
    EXPECT_EQ(g.asked, QStringList{u"setUp"_s});
    // Set up only called its callback, which leaves the sheet in place, so Close can still be
    // clicked and its request comes second in the list.
    g.sheet.closeButton()->click();
    EXPECT_EQ(g.asked, (QStringList{u"setUp"_s, u"close"_s}));
}

TEST(ClientGuideSheet, EscapeClosesTheGuideAndThePictureFits)
{
    FerrowTest::SheetEnv w;
    FerrowTest::PageDesktop desktop;
    int closed = 0;
    QWidget window;
    // The window gets its size before the sheet is presented over it, so the sheet is laid out for
    // 1280 by 800.
    window.resize(1280, 800);
    SheetFrame* frame = ClientGuideSheet::present(
        w.env, desktop, [&] { ++closed; }, [] {}, &window);
    // The picture is taken before Escape is sent, while the sheet is still open. Both lists must
    // be empty: no faults in the drawing and no text cut off.
    const FerrowTest::Picture shot = FerrowTest::picture(*frame, u"guide"_s);
    EXPECT_EQ(FerrowTest::faults(shot, *frame), QStringList());
    EXPECT_EQ(shot.cutTexts(), QStringList());
    QTest::keyClick(frame, Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    // The close callback only counts, so the frame outlives Escape and is deleted here, before the
    // window, the desktop and the environment it was made with go out of scope.
    delete frame;
}
