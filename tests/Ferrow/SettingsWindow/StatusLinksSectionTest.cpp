// The status-link section of the settings window's Web page: the live count and Cancel all, with and
// without a model, following the model, and the page drawn on a laptop's screen.
#include "Ferrow/SettingsWindow/StatusLinksSection.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/SettingsWindow/SettingsWindow.h"
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "SettingsFixture.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <gtest/gtest.h>

using namespace Ferrow;
using namespace FerrowTest;
using namespace Qt::StringLiterals;
using RcloneKit::StatusLinkState;
using RcloneKit::StoredStatusLink;

namespace {

// Builds one stored link for the tests below. The id ends in n, so links made with different
// numbers stay distinct, while the upload id is random and can't be named in an expectation. made,
// lastWrite and, for an ended link, endedAt all hold the same second.
StoredStatusLink link(int n, StatusLinkState state)
{
    StoredStatusLink l;
    l.id = u"sample-link-"_s + QString::number(n);
    l.upload = QUuid::createUuid();
    l.made = 1'766'200'000;
    l.lastWrite = l.made;
    l.state = state;
    if (state == StatusLinkState::ended)
        l.endedAt = l.made;
    l.uid = u"SampleUser1abcdefghijklmnopq"_s;
    return l;
}

// Opens the window on its Web tab with a screen of the given size. The lambda captures width and
// height by value because the window calls it after this function has returned.
SettingsWindow::Options webOn(int width, int height)
{
    SettingsWindow::Options options;
    options.tab = SettingsTab::web;
    options.screenArea = [width, height] { return std::optional<QRect>(QRect(0, 0, width, height)); };
    return options;
}

} // namespace

TEST(StatusLinksSection, WithoutAModelNothingIsLive)
{
    SettingsEnv w;
    StatusLinksSection section(w.env, nullptr);
    EXPECT_EQ(section.liveRow()->look().label, u"Live now"_s);
    EXPECT_EQ(section.liveRow()->valueLabel()->text(), u"0"_s);
    EXPECT_FALSE(section.cancelAllButton()->isOn());
    // Asserted, not expected, because the next line reads through the tip.
    ASSERT_TRUE(section.cancelAllButton()->tip());
    EXPECT_EQ(section.cancelAllButton()->tip()->text, u"No link is live."_s);
    // Neither call has an expectation of its own: clicking the button while it is off and calling
    // cancelAll() directly must both return without using the null model.
    section.cancelAllButton()->click();
    section.cancelAll();
}

TEST(StatusLinksSection, CountsLiveLinksAndCancelsThemAll)
{
    SettingsEnv w;
    JournalCapture journal;
    UploadTaskCenter center(w.clock.wall());
    // Two of the four links are live, numbers 1 and 3. The ended one and the one whose cancel is
    // still pending don't count, so the row reads 2.
    QList<StoredStatusLink> links{link(1, StatusLinkState::live), link(2, StatusLinkState::ended),
                                  link(3, StatusLinkState::live), link(4, StatusLinkState::cancelPending)};
    // The model is given the center's address and the section a plain pointer to the model.
    // Declared in the order center, model, section, they are destroyed the other way round, so no
    // pointer outlives what it points to.
    const std::unique_ptr<StatusLinkModel> model = StatusLinkModel::sample(links, &center, std::nullopt);
    StatusLinksSection section(w.env, model.get());
    EXPECT_EQ(section.liveRow()->valueLabel()->text(), u"2"_s);
    EXPECT_TRUE(section.cancelAllButton()->isOn());
    EXPECT_EQ(section.cancelAllButton()->tip()->text, u"Stop every status link this computer made."_s);

    // The count follows the model, whoever changes it.
    links.removeFirst();
    // Without link 1 the list holds 2 ended, 3 live and 4 cancelPending, so the count drops to 1.
    // Adding 5 and 6 then makes it 3.
    model->setLinks(links);
    EXPECT_EQ(section.liveRow()->valueLabel()->text(), u"1"_s);
    links.append(link(5, StatusLinkState::live));
    links.append(link(6, StatusLinkState::live));
    model->setLinks(links);
    EXPECT_EQ(section.liveRow()->valueLabel()->text(), u"3"_s);

    section.cancelAllButton()->click();
    EXPECT_EQ(model->liveCount(), 0);
    EXPECT_EQ(section.liveRow()->valueLabel()->text(), u"0"_s);
    EXPECT_FALSE(section.cancelAllButton()->isOn());
    EXPECT_EQ(section.cancelAllButton()->tip()->text, u"No link is live."_s);
    QList<StatusLinkState> states;
    for (const StoredStatusLink& l : model->links())
        states.append(l.state);
    // The list is now 2, 4, 3, 5, 6. Link 2 stays ended, 4 was pending already, and the live ones
    // 3, 5 and 6 become cancelPending: a cancelled link waits in that state and doesn't go
    // straight to ended.
    EXPECT_EQ(states, (QList<StatusLinkState>{StatusLinkState::ended, StatusLinkState::cancelPending,
                                              StatusLinkState::cancelPending, StatusLinkState::cancelPending,
                                              StatusLinkState::cancelPending}));
    // One click is one journal entry, although three links were cancelled. The size is asserted
    // because first() on an empty list is undefined.
    ASSERT_EQ(journal.named(u"share.cancelled"_s).size(), 1);
    EXPECT_EQ(journal.named(u"share.cancelled"_s).first().fields.first().value.text(), u"all"_s);
}

TEST(StatusLinksSection, TheWebPageDrawnWithAndWithoutLinks)
{
    SettingsEnv w(true);
    UploadTaskCenter center(w.clock.wall());
    const std::unique_ptr<StatusLinkModel> model = StatusLinkModel::sample(
        {link(1, StatusLinkState::live), link(2, StatusLinkState::live), link(3, StatusLinkState::live)},
        &center, std::nullopt);
    // Both passes use the same three live links. What differs is whether the host hands the model
    // to the window, so the 0 of the first pass comes from the absent model.
    for (const bool withLinks : {false, true}) {
        SCOPED_TRACE(withLinks);
        RecordingHost host;
        host.links = withLinks ? model.get() : nullptr;
        SettingsWindow window(w.env, host, webOn(1280, 800));
        ASSERT_NE(window.linksSection(), nullptr);
        EXPECT_EQ(window.linksSection()->liveRow()->valueLabel()->text(), withLinks ? u"3"_s : u"0"_s);
        const Picture shot =
            picture(window, withLinks ? u"settings-web-links"_s : u"settings-web-no-links"_s, 2);
        // With the web control rows above it the page is taller than the window: its column scrolls.
        EXPECT_EQ(windowFaults(shot, window), QStringList());
    }
}
