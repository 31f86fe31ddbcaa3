// An account's page over a host of remotes: what it says of each kind of account, the order and state
// of its remotes, a press that opens a remote, and the page drawn.

#include "Ferrow/BrowserViews/AccountStatusPage.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/SidebarTestHost.h"
#include "Ferrow/Rack/MeterWell.h"

#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QCoreApplication>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

// Tests fill a fake host with five remotes under three account names, set its meters, lamps and
// sign-ins, and then ask about one account. They go two ways: the look is computed from the host
// as plain values, while the page is built as real widgets from the host and a browser model.
// Looks are compared text by text; pages are searched for child widgets, clicked and painted. Host
// fields have to be set before the look or page is made, or be followed by a refresh. Tests create
// the fixture before its pages, so the pages are destroyed first.
RemoteFacts driveFacts(bool shared, bool folder)
{
    RemoteFacts facts;
    facts.type = u"drive"_s;
    facts.sharedDrive = shared;
    facts.folderRoot = folder;
    return facts;
}

// A Drive account "Work" of three remotes (given out of order), a Dropbox account "Home" and an SFTP
// server named "Rack".
struct Page {
    // Each remote is registered twice, with the sidebar host and with the panels behind it. Its
    // type and its name in host.named lead to the account id the tests use: three remotes of type
    // drive named Work are all reached as drive:work.
    Page()
    {
        Fonts::registerAll();
        panels.rclone = RcloneService(RcloneSettings());
        for (const auto& [name, type] : {std::pair{"work-folder", "drive"},
                                         {"work-shared", "drive"},
                                         {"gd", "drive"},
                                         {"db", "dropbox"},
                                         {"rack", "sftp"}}) {
            host.add(QString::fromLatin1(name), QString::fromLatin1(type));
            panels.addRemote(QString::fromLatin1(name), QString::fromLatin1(type));
        }
        host.remoteFacts = {{u"gd"_s, driveFacts(false, false)},
                            {u"work-shared"_s, driveFacts(true, false)},
                            {u"work-folder"_s, driveFacts(false, true)}};
        host.named = {{u"gd"_s, u"Work"_s},
                      {u"work-shared"_s, u"Work"_s},
                      {u"work-folder"_s, u"Work"_s},
                      {u"db"_s, u"Home"_s},
                      {u"rack"_s, u"Rack"_s}};
    }
    AccountStatusLook look(const QString& id, const QString& title)
    {
        return AccountStatusLook::of(host, {id, title}, host.now());
    }
    // The view is given no id or title, so the model must be told of the account first. A second
    // call points the same model at another account, which is why tests check an earlier page
    // before asking for the next.
    std::unique_ptr<AccountStatusView> view(const QString& id, const QString& title)
    {
        remote.showStatus(id, title);
        auto page = std::make_unique<AccountStatusView>(env, host, remote);
        page->resize(560, 760);
        return page;
    }

    // Replaces just the remote lister, so that opening a remote ends in an empty listing without
    // running rclone. The lambda captures nothing, so its coroutine depends on no closure staying
    // alive.
    static BrowserListers listers()
    {
        BrowserListers out = BrowserListers::standard();
        out.remote = [](RcloneService, RemoteLocation, CancelToken) -> QCoro::Task<QList<RemoteEntry>> {
            co_return QList<RemoteEntry>();
        };
        return out;
    }

    FerrowTest::BrowserTestHost panels;
    // Members are built in the order they are declared: host takes the address of panels and
    // remote takes a reference to it, so panels has to stay above both.
    FerrowTest::SidebarTestHost host{&panels};
    BrowserModel remote{panels, BrowserModel::Side::remote, listers()};
    ViewEnv env;
};

// Used stays below the cap, at 312 of 750, or 41.6 percent.
MeterFigures someFigures()
{
    MeterFigures figures;
    figures.used = 312'000'000'000;
    figures.cap = 750'000'000'000;
    figures.downloaded = 4'000'000'000;
    return figures;
}

// Visibility is asked relative to the widget, so labels count even while the page itself has not
// been shown, and hidden ones are left out. Zero-width spaces are stripped from a copy of each
// text, which lets tests compare with plain strings.
QStringList texts(const QWidget& widget)
{
    QStringList out;
    for (const BrandLabel* label : widget.findChildren<BrandLabel*>())
        if (label->isVisibleTo(&widget))
            out.append(QString(label->text()).remove(QChar(0x200B)));
    return out;
}

} // namespace

TEST(AccountStatusPage, SaysWhatEachKindOfAccountMoved)
{
    Page p;
    // An empty service means that no badge is expected either. An empty text means that figures
    // are expected, unless the account was not found.
    struct Row {
        const char* why;
        QString id;
        std::optional<MeterFigures> figures;
        bool avatar;
        std::optional<QString> service;
        QString text;
    };
    const QString nothing = u"Ferrow has not transferred anything for this account in the last 24 hours."_s;
    const QString noLimit = u"This service has no daily upload limit that Ferrow counts."_s;
    const Row rows[] = {
        {"a Drive account with figures shows its meter",
         u"drive:work"_s,
         someFigures(),
         true,
         u"Google Drive"_s,
         {}},
        {"a Drive account with nothing counted", u"drive:work"_s, std::nullopt, true, u"Google Drive"_s,
         nothing},
        {"a Dropbox account counts no limit", u"dropbox:home"_s, someFigures(), true, u"Dropbox"_s, noLimit},
        {"an SFTP server has no avatar", u"sftp:rack"_s, someFigures(), false, u"SFTP"_s, noLimit},
        {"a label that changed finds no unit", u"drive:old"_s, someFigures(), false, std::nullopt, {}},
    };
    for (const Row& row : rows) {
        // Set before the look is taken, since the look reads the host at that moment.
        p.host.everyMeter = row.figures;
        const AccountStatusLook look = p.look(row.id, u"Title"_s);
        EXPECT_EQ(look.title, u"Title"_s) << row.why;
        EXPECT_EQ(look.avatar.has_value(), row.avatar) << row.why;
        EXPECT_EQ(look.badge.has_value(), row.service.has_value()) << row.why;
        EXPECT_EQ(look.service, row.service) << row.why;
        EXPECT_EQ(look.transferText, row.text) << row.why;
        // Figures and text exclude each other. Dropbox is offered the same figures as Drive but
        // shows the no-limit text instead, and drive:old has neither, because it is not found.
        EXPECT_EQ(look.figures.has_value(), row.text.isEmpty() && look.found) << row.why;
    }
    // Even with figures on offer, an unknown account draws exactly two labels: the title as it was
    // given and the notice.
    p.host.everyMeter = someFigures();
    const auto page = p.view(u"drive:old"_s, u"old@example.com"_s);
    EXPECT_EQ(texts(*page),
              (QStringList{u"old@example.com"_s, u"This account is not in the list any more."_s}));
}

TEST(AccountStatusPage, ListsTheRemotesInDriveOrderWithTheirState)
{
    Page p;
    // work-folder gets no lamp and work-shared gets no sign-in, so the spoken texts below also
    // cover a missing part of each kind.
    p.host.lamps = {{u"gd"_s, LampState::moving}, {u"work-shared"_s, LampState::problem}};
    SignIn expired;
    expired.kind = SignIn::Case::expired;
    expired.label = u"Work"_s;
    expired.failure = AccountFailure(AccountFailure::Case::signedOut);
    SignIn known;
    known.kind = SignIn::Case::known;
    known.label = u"Work"_s;
    p.host.signIns = {{u"work-folder"_s, expired}, {u"gd"_s, known}};
    const AccountStatusLook look = p.look(u"drive:work"_s, u"Work"_s);
    QStringList names, kinds, spoken;
    for (const AccountStatusLook::Row& row : look.rows) {
        names.append(row.remote.name);
        kinds.append(row.kind);
        spoken.append(row.spoken);
    }
    // The remotes were added as work-folder, work-shared, gd, so this order comes from their kind
    // and not from the order of adding: personal drive, shared drive, then single folder.
    EXPECT_EQ(names, (QStringList{u"gd"_s, u"work-shared"_s, u"work-folder"_s}));
    EXPECT_EQ(kinds, (QStringList{u"Personal drive"_s, u"Shared drive"_s, u"One folder"_s}));
    // Spoken parts run name, kind, sign-in, lamp. The last one takes its ending from the sign-in
    // itself, so a change of that wording does not break this test, and a sign-in with nothing to
    // say adds no comma.
    EXPECT_EQ(spoken, (QStringList{u"gd, Personal drive, signed in as Work, moving files"_s,
                                   u"work-shared, Shared drive, something did not work"_s,
                                   u"work-folder, One folder"_s +
                                       (expired.spoken() ? u", "_s + *expired.spoken() : QString())}));
    // A known sign-in is spoken but raises no warning; an expired one does.
    EXPECT_EQ(look.rows[0].warning, std::nullopt);
    EXPECT_EQ(look.rows[2].warning, u"Sign-in expired"_s);
    EXPECT_EQ(look.rows[1].tip, u"Open work-shared."_s);

    // A mixed list keeps the rack's order; one remote has no rule between rows.
    const auto page = p.view(u"drive:work"_s, u"Work"_s);
    EXPECT_EQ(page->rows().size(), 3);
    // Three rows have two rules between them. The search starts at the list widget, so rules
    // elsewhere on the page are not counted.
    EXPECT_EQ(page->findChild<QWidget*>(u"remoteList"_s)->findChildren<Hairline*>().size(), 2);
    const auto single = p.view(u"dropbox:home"_s, u"Home"_s);
    EXPECT_EQ(single->findChild<QWidget*>(u"remoteList"_s)->findChildren<Hairline*>().size(), 0);
}

TEST(AccountStatusPage, APressedRemoteOpensInThePanelAndTheModelsRedrawThePage)
{
    Page p;
    const auto page = p.view(u"drive:work"_s, u"Work"_s);
    // No meter has been set on the host yet, so its appearance below can come only from the
    // refresh.
    ASSERT_FALSE(page->findChild<MeterWell*>());
    p.host.everyMeter = someFigures();
    page->refresh();
    EXPECT_TRUE(page->findChild<MeterWell*>()) << "a model change shows at once";

    // Fetched after the refresh, so the pointers belong to the rows as they now stand.
    const QList<StatusRemoteRow*> rows = page->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1]->row().remote.name, u"work-shared"_s);
    // Opening a remote has two effects on the model: it leaves the account's status and it takes
    // the remote as its location.
    rows[1]->click();
    EXPECT_FALSE(p.remote.statusAccount());
    ASSERT_TRUE(p.remote.location());
    EXPECT_EQ(p.remote.location()->remote, u"work-shared"_s);
}

TEST(AccountStatusPage, Pictures)
{
    Page p;
    QImage face(96, 96, QImage::Format_RGB32);
    face.fill(QColor(40, 120, 200));
    const auto picture = std::make_shared<const QImage>(face);
    // Drive accounts get the flat picture and the rest keep the sidebar's own rule, which leaves
    // SFTP without an avatar. value(0) gives a default remote for an empty list, so the type can
    // be read without a check, and the captured shared pointer keeps the image alive.
    p.host.avatarOf = [picture](const QList<Remote>& remotes,
                                const QString& label) -> std::optional<AvatarSpec> {
        if (remotes.value(0).type == u"drive"_s)
            return AvatarSpec::ofPicture(picture);
        return SidebarPlan::avatar(remotes, label);
    };
    p.host.everyMeter = someFigures();
    SignIn expired;
    expired.kind = SignIn::Case::expired;
    expired.failure = AccountFailure(AccountFailure::Case::signedOut);
    p.host.signIns = {{u"work-folder"_s, expired}};
    p.host.lamps = {{u"gd"_s, LampState::moving}};
    struct Shot {
        const char* name;
        QString id;
        QString title;
        bool avatar;
    };
    const Shot shots[] = {{"drive-with-meter", u"drive:work"_s, u"work@example.com"_s, true},
                          {"dropbox-no-limit", u"dropbox:home"_s, u"Home"_s, true},
                          {"sftp-no-avatar", u"sftp:rack"_s, u"Rack"_s, false}};
    for (const Shot& shot : shots) {
        const auto page = p.view(shot.id, shot.title);
        const FerrowTest::Picture drawn = FerrowTest::picture(*page, QString::fromLatin1(shot.name));
        EXPECT_EQ(FerrowTest::faults(drawn, *page), QStringList()) << shot.name;
        EXPECT_EQ(bool(page->findChild<QWidget*>(u"statusAvatar"_s)), shot.avatar) << shot.name;
    }
}

// The page asks for little more room than a file list does, so that it stands beside the sidebar, a
// file list and the status panel in a 1001-point window; at that width, in a picture and in the
// window, every part stays inside the page, nothing is cut or squeezed, and the window's page scrolls
// down but never sideways.
TEST(AccountStatusPage, AtItsLeastWidthEveryPartStaysInsideAndWhole)
{
    for (const bool snapshot : {true, false}) {
        Page p;
        p.env.isSnapshot = snapshot;
        p.host.everyMeter = someFigures();
        const auto page = p.view(u"drive:work"_s, u"work.and.play@example.com"_s);
        // The width has to be measured with the meter in place, or the least width would say
        // nothing about it.
        ASSERT_TRUE(page->findChild<MeterWell*>()) << snapshot;
        const int least = page->minimumSizeHint().width();
        EXPECT_LE(least, 250) << snapshot;
        page->resize(least, 1400);
        const FerrowTest::Picture drawn =
            FerrowTest::picture(*page, snapshot ? u"least-still"_s : u"least-window"_s);
        EXPECT_EQ(FerrowTest::faults(drawn, *page), QStringList()) << snapshot;
        EXPECT_EQ(drawn.cutTexts(), QStringList()) << snapshot;
        EXPECT_EQ(page->rows().size(), 3);
        for (const QWidget* part : page->findChildren<QWidget*>()) {
            if (part->isVisibleTo(page.get())) {
                // The point at x = width lies just past the part's right edge, so a part that
                // exactly fills the page maps to least and still passes.
                EXPECT_LE(part->mapTo(page.get(), QPoint(part->width(), 0)).x(), least)
                    << part->metaObject()->className() << " " << part->objectName().toStdString();
            }
        }
        if (snapshot)
            continue;
        // At 300 high the content no longer fits, which forces the vertical scroll bar that the
        // taller page was not asked about.
        page->resize(least, 300);
        // A scroll bar is visible only while its ancestors are shown, and nothing else here shows
        // the page, so the picture has to come before the checks.
        FerrowTest::picture(*page, u"least-window-short"_s);
        auto* scroll = page->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    }
}
