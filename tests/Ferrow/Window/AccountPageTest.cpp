// The sample window's accounts: an account chosen in the sidebar opens its page in the remote panel,
// with its picture, meter and remotes, a remote pressed there opens it, and the footer's Accounts
// button opens the account names sheet. Drawn at 1280 × 800.

#include "Ferrow/Accounts/AccountsSheet.h"
#include "Ferrow/BrowserViews/AccountStatusPage.h"
#include "Ferrow/BrowserViews/SidebarFooter.h"
#include "Ferrow/BrowserViews/SidebarRows.h"
#include "Ferrow/Rack/MeterWell.h"
#include "Ferrow/Window/Panels.h"
#include "Ferrow/Window/Sheets.h"
#include "Ferrow/Window/WindowFixture.h"
#include "support/pictures/Picture.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(AccountPage, AnAccountChosenInTheSidebarShowsItsPageAndTheFooterNamesAccounts)
{
    FerrowTest::WindowEnv w;
    auto model = AppModel::sample(std::make_shared<MemoryStore>());
    const QString studio = u"studio@example.com"_s;
    RemoteFacts facts = model->facts().value(u"gdrive"_s);
    model->settings().setDetectedAccounts(
        {{u"gdrive"_s,
          DetectedAccount{studio, u"Studio"_s, std::nullopt, QDateTime::currentDateTimeUtc(), facts}}});
    QImage face(96, 96, QImage::Format_RGB32);
    face.fill(QColor(200, 120, 40));
    model->accounts().pictures().seed(face, studio);
    model->quota().add(312'000'000'000, u"account:"_s + studio, model->now().addSecs(-3600));

    RootView view(w.env, *model, FerrowTest::quietParts());
    view.resize(1280, 800);
    // The sidebar's head row of the account shows the same picture.
    const QList<SidebarRow>& rows = view.sidebar()->model().content().remotes;
    const auto head = std::find_if(rows.cbegin(), rows.cend(), [&](const SidebarRow& row) {
        return row.kind == SidebarRow::Kind::account && row.title == studio;
    });
    ASSERT_NE(head, rows.cend());
    EXPECT_EQ(head->avatar.kind, AvatarSpec::Kind::picture);
    view.sidebar()->choose({SidebarItem::account(u"drive:"_s + studio)});
    settle();
    ASSERT_TRUE(view.remote().statusAccount());
    EXPECT_EQ(view.remotePanel()->form(), RemotePanel::Form::account);
    AccountStatusView* page = view.remotePanel()->accountPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->look());
    EXPECT_EQ(page->look()->avatar->kind, AvatarSpec::Kind::picture);
    EXPECT_TRUE(page->look()->figures);
    EXPECT_EQ(page->rows().size(), 3);
    EXPECT_TRUE(page->findChild<MeterWell*>());
    const auto shot = FerrowTest::picture(view, u"window-account-page"_s);
    EXPECT_EQ(FerrowTest::faults(shot, view), QStringList());
    // The picture is drawn where the header's avatar sits.
    const QWidget* avatar = page->findChild<QWidget*>(u"statusAvatar"_s);
    ASSERT_TRUE(avatar);
    const QPoint centre = avatar->mapTo(&view, QPoint(24, 24));
    EXPECT_EQ(shot.colourAt(centre), QColor(200, 120, 40));

    page->rows().at(1)->click();
    settle();
    EXPECT_FALSE(view.remote().statusAccount());
    EXPECT_EQ(view.remotePanel()->form(), RemotePanel::Form::folder);

    // The footer's Accounts button is wired (a picture draws it without reacting): it sets this sheet.
    ASSERT_TRUE(view.sidebar()->footer()->enabled().accounts);
    view.remote().setSheet(BrowserSheet::Accounts{});
    settle();
    ASSERT_TRUE(view.remoteSheets().open());
    EXPECT_TRUE(view.remoteSheets().open()->findChild<AccountsSheet*>());
}
