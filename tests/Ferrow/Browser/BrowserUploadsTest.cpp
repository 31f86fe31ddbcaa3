// Uploads from a panel as the panel decides them: which URLs become items, where the Upload commands
// take their items from and where the picker opens, what the upload sheet opens with, which road the
// sheet's start and a drop take (a task or plain jobs), and what a refusal leaves behind.

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Browser/BrowserTestHost.h"

#include "RcloneKit/Util/DiskThreads.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::spinUntil;

namespace {

class Uploads : public ::testing::Test {
protected:
    Uploads()
    {
        host.rclone = RcloneService(RcloneSettings());
        host.addRemote(u"r"_s);
        QDir(disk.path()).mkpath(u"Shoot/Day 1"_s);
        QFile clip(disk.filePath(u"Shoot/clip.mov"_s));
        clip.open(QIODevice::WriteOnly);
        clip.write("frames");
        remote = std::make_unique<BrowserModel>(host, BrowserModel::Side::remote);
        local = std::make_unique<BrowserModel>(host, BrowserModel::Side::local);
        BrowserModel::link(*remote, *local);
        remote->loadSample(work, {});
    }
    QString at(const QString& name) const { return disk.filePath(name); }
    // Lets the looks at the disk that were started come back.
    static void settle()
    {
        RcloneKit::DiskThreads::pool().waitForDone();
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(at(name)); }
    const UploadLaterDraft* draft() const
    {
        if (!remote->sheet())
            return nullptr;
        const auto* sheet = remote->sheet()->as<BrowserSheet::UploadLater>();
        return sheet ? &sheet->draft : nullptr;
    }
    void setNowOptions(bool report, bool quiet, bool check)
    {
        UploadOptions options = UploadOptions::now();
        options.report = report;
        options.waitUntilQuiet = quiet;
        options.lastCheck = check;
        host.appSettings->setNowOptions(options);
    }

    QTemporaryDir disk;
    FerrowTest::BrowserTestHost host;
    std::unique_ptr<BrowserModel> remote;
    std::unique_ptr<BrowserModel> local;
    const RemoteLocation work{u"r"_s, u"Work"_s};
};

} // namespace

TEST_F(Uploads, OnlyFilesOfThisComputerBecomeItemsAndNeverTheRootOrADotPath)
{
    struct Case {
        const char* what;
        QUrl url;
        std::optional<LocalItem> item;
    };
    const QList<Case> cases{
        {"a file", url(u"Shoot/clip.mov"_s), LocalItem(at(u"Shoot/clip.mov"_s), false)},
        {"a folder", url(u"Shoot"_s), LocalItem(at(u"Shoot"_s), true)},
        {"a folder with a slash", QUrl::fromLocalFile(at(u"Shoot"_s) + u"/"_s),
         LocalItem(at(u"Shoot"_s), true)},
        {"a name with a space", url(u"Shoot/Day 1"_s), LocalItem(at(u"Shoot/Day 1"_s), true)},
        {"something gone reads as a file", url(u"gone"_s), LocalItem(at(u"gone"_s), false)},
        {"the root", QUrl::fromLocalFile(u"/"_s), std::nullopt},
        {"the root twice", QUrl(u"file:////"_s), std::nullopt},
        {"a dot at the end", QUrl::fromLocalFile(at(u"Shoot"_s) + u"/."_s), std::nullopt},
        {"two dots at the end", QUrl::fromLocalFile(at(u"Shoot"_s) + u"/.."_s), std::nullopt},
        {"a web address", QUrl(u"https://example.com/clip.mov"_s), std::nullopt},
        {"a remote's address", QUrl(u"sftp://host/clip.mov"_s), std::nullopt},
        {"nothing", QUrl(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserModel::uploadItem(c.url), c.item) << c.what;
}

TEST_F(Uploads, TheUploadCommandsTakeTheChosenRowsElseThePickedItemsFromEitherPanel)
{
    local->loadSample(LocalFolder::place(at(u"Shoot"_s)),
                      {RemoteEntry(std::nullopt, LocalFolder::place(at(u"Shoot/clip.mov"_s)), false, 6),
                       RemoteEntry(std::nullopt, LocalFolder::place(at(u"Shoot/Day 1"_s)), true)});

    // Nothing chosen, no upload folder: the picker opens at the local panel's folder, for the kind asked.
    host.chosenItems = {url(u"Shoot/clip.mov"_s), QUrl(u"https://example.com/x"_s)};
    local->beginUpload(Pickers::Items::files);
    ASSERT_EQ(host.itemsPickerOpened.size(), 1);
    EXPECT_EQ(host.itemsPickerOpened[0].startingAt, at(u"Shoot"_s));
    EXPECT_EQ(host.itemsPickerOpened[0].prompt, u"Upload"_s);
    EXPECT_EQ(host.itemsPickerOpened[0].items, Pickers::Items::files);
    // The picked items are looked at on the disk threads.
    ASSERT_TRUE(spinUntil([&] { return draft() != nullptr; }));
    EXPECT_EQ(draft()->items, (QList<LocalItem>{LocalItem(at(u"Shoot/clip.mov"_s), false)}));
    EXPECT_EQ(draft()->destination, work.shown());
    EXPECT_TRUE(draft()->startNow);
    remote->setSheet(std::nullopt);

    // The upload folder setting wins over the open folder.
    host.appSettings->setUploadFolder(at(u"Shoot/Day 1"_s));
    remote->beginUpload(Pickers::Items::folder);
    ASSERT_EQ(host.itemsPickerOpened.size(), 2);
    EXPECT_EQ(host.itemsPickerOpened[1].startingAt, at(u"Shoot/Day 1"_s));
    EXPECT_EQ(host.itemsPickerOpened[1].items, Pickers::Items::folder);
    ASSERT_TRUE(spinUntil([&] { return draft() != nullptr; }));
    remote->setSheet(std::nullopt);

    // A cancelled picker, or one that gave nothing usable, opens no sheet.
    host.chosenItems = {QUrl::fromLocalFile(u"/"_s)};
    remote->beginUpload(Pickers::Items::files);
    settle();
    EXPECT_FALSE(remote->sheet().has_value());

    // Chosen rows go without a picker, in row order.
    local->choose({at(u"Shoot/clip.mov"_s), at(u"Shoot/Day 1"_s)});
    remote->beginUpload(Pickers::Items::files);
    EXPECT_EQ(host.itemsPickerOpened.size(), 3);
    ASSERT_NE(draft(), nullptr);
    EXPECT_EQ(draft()->items.size(), 2);
    remote->setSheet(std::nullopt);

    // The local panel's Upload item sends its rows to the remote panel's sheet.
    local->uploadChosen({RemoteEntry(std::nullopt, LocalFolder::place(at(u"Shoot/Day 1"_s)), true)});
    ASSERT_NE(draft(), nullptr);
    EXPECT_EQ(draft()->items, (QList<LocalItem>{LocalItem(at(u"Shoot/Day 1"_s), true)}));
}

TEST_F(Uploads, NoPanelThatTakesNoUploadsOpensTheSheetWithoutASpec)
{
    const QList<LocalItem> items{LocalItem(at(u"Shoot"_s), true)};
    local->requestUpload(items, std::nullopt, true);
    EXPECT_FALSE(local->sheet().has_value());

    host.sharedWithMe.insert(u"r"_s);
    const RemoteLocation shared(u"r"_s, QString(), true);
    remote->loadSample(shared, {});
    ASSERT_TRUE(remote->atSharedWithMeTop());
    remote->beginUpload(Pickers::Items::files);
    remote->requestUpload(items, std::nullopt, true);
    EXPECT_FALSE(remote->sheet().has_value());
    EXPECT_TRUE(host.itemsPickerOpened.isEmpty());
    EXPECT_FALSE(remote->upload({url(u"Shoot"_s)}, std::nullopt));

    // A spec carries its own place and options, even here.
    UploadOptions later;
    later.quietSeconds = 45;
    const UploadSpec spec(u"Shoot"_s, items, work, later);
    remote->requestUpload({}, spec, false);
    ASSERT_NE(draft(), nullptr);
    EXPECT_EQ(draft()->items, items);
    EXPECT_EQ(draft()->destination, work.shown());
    EXPECT_EQ(draft()->laterOptions, later);
    EXPECT_EQ(draft()->nowOptions, host.appSettings->nowOptions());
    EXPECT_FALSE(draft()->startNow);
}

TEST_F(Uploads, TheSheetsCountdownComesFromTheLaterDelay)
{
    struct Case {
        int stored;
        int hours;
        int minutes;
    };
    for (const Case c : {Case{90, 1, 30}, Case{0, 0, 1}, Case{-5, 0, 1}, Case{150, 2, 30}, Case{60, 1, 0}}) {
        host.appSettings->setLaterDelayMinutes(c.stored);
        remote->requestUpload({LocalItem(at(u"Shoot"_s), true)}, std::nullopt, true);
        ASSERT_NE(draft(), nullptr);
        EXPECT_EQ(draft()->hours, c.hours) << c.stored;
        EXPECT_EQ(draft()->minutes, c.minutes) << c.stored;
        remote->setSheet(std::nullopt);
    }
}

TEST_F(Uploads, TheSheetsStartGoesAsATaskOrAsPlainJobsAndKeepsItsChoices)
{
    FerrowTest::JournalCapture journal;
    const QList<LocalItem> items{LocalItem(at(u"Shoot"_s), true), LocalItem(at(u"Shoot/clip.mov"_s), false)};
    host.appSettings->setWhenFileExists(ClashPolicy::ask);

    // Now, with the default options: a task at once that asks about kept files.
    remote->requestUpload(items, std::nullopt, true);
    ASSERT_NE(draft(), nullptr);
    // The sheet's own draft, as its start button hands it in: closing the sheet must not lose it.
    remote->send(*draft(), work);
    EXPECT_FALSE(remote->sheet().has_value());
    ASSERT_EQ(host.scheduled.size(), 1);
    EXPECT_EQ(host.scheduled[0].first,
              UploadSpec(std::nullopt, items, work, UploadOptions::now(), false, true));
    EXPECT_EQ(host.scheduled[0].second, std::nullopt);
    EXPECT_TRUE(host.transfersShown);
    EXPECT_TRUE(host.copied.isEmpty());

    // Later: the countdown in seconds, the options and the delay kept, and no question asked.
    host.transfersShown = false;
    remote->requestUpload(items, std::nullopt, false);
    UploadLaterDraft later = *draft();
    later.hours = 1;
    later.minutes = 30;
    later.laterOptions.quietSeconds = 60;
    host.appSettings->setLaterDelayMinutes(5);
    remote->send(later, work);
    ASSERT_EQ(host.scheduled.size(), 2);
    EXPECT_EQ(host.scheduled[1].second, 5400.0);
    EXPECT_FALSE(host.scheduled[1].first.asksWhenKept);
    EXPECT_EQ(host.scheduled[1].first.options, later.laterOptions);
    EXPECT_EQ(host.appSettings->laterDelayMinutes(), 90);
    EXPECT_EQ(host.appSettings->laterOptions(), later.laterOptions);

    // Now with all three off: plain jobs, journaled, and the options kept for the next sheet.
    remote->requestUpload(items, std::nullopt, true);
    UploadLaterDraft plain = *draft();
    plain.nowOptions.report = false;
    plain.nowOptions.waitUntilQuiet = false;
    plain.nowOptions.lastCheck = false;
    journal.clear();
    remote->send(plain, work);
    EXPECT_EQ(host.scheduled.size(), 2);
    ASSERT_TRUE(spinUntil([&] { return host.copied.size() == 1; }));
    EXPECT_FALSE(host.copied[0].isEmpty());
    EXPECT_EQ(host.appSettings->nowOptions(), plain.nowOptions);
    const auto events = journal.take(u"ui.upload"_s);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(FerrowTest::JournalCapture::keys(events[0]),
              (QStringList{u"items"_s, u"folders"_s, u"to"_s, u"dropped_or_picked"_s}));
    EXPECT_EQ(FerrowTest::fieldOf(events[0], u"items"_s).toInt(), 2);
    EXPECT_EQ(FerrowTest::fieldOf(events[0], u"folders"_s).toInt(), 1);
}

TEST_F(Uploads, ADropGoesAsTheNowOptionsSayAndARefusalIsAMessageWithNothingSent)
{
    FerrowTest::JournalCapture journal;
    host.appSettings->setWhenFileExists(ClashPolicy::keep);

    // The default options: a task, the plans dropped, once the disk threads said what is a folder.
    EXPECT_TRUE(remote->upload({url(u"Shoot"_s)}, std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return host.scheduled.size() == 1; }));
    EXPECT_TRUE(host.scheduled[0].first.items.constFirst().isDirectory);
    EXPECT_EQ(host.scheduled[0].first.destination, work);
    EXPECT_FALSE(host.scheduled[0].first.asksWhenKept);
    EXPECT_TRUE(host.copied.isEmpty());

    // All three off: plain jobs into the folder row dropped on.
    setNowOptions(false, false, false);
    const RemoteLocation row = work.child(u"Renders"_s);
    EXPECT_TRUE(remote->upload({url(u"Shoot/clip.mov"_s)}, row));
    ASSERT_TRUE(spinUntil([&] { return host.copied.size() == 1; }));
    EXPECT_EQ(host.uploadAsked.constLast().second, row);
    EXPECT_EQ(journal.take(u"ui.upload"_s).size(), 2);

    // Nothing usable: no sheet, nothing asked.
    const qsizetype asked = host.uploadAsked.size();
    EXPECT_FALSE(
        remote->upload({QUrl(u"https://example.com/a"_s), QUrl::fromLocalFile(u"/"_s)}, std::nullopt));
    EXPECT_EQ(host.uploadAsked.size(), asked);
    EXPECT_FALSE(remote->sheet().has_value());

    // Refused: the sentence as a message, nothing journaled or queued.
    host.uploadRefusal =
        u"Shoot is already set to go to that folder, so wait for that upload or stop it first."_s;
    EXPECT_TRUE(remote->upload({url(u"Shoot"_s)}, std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return remote->sheet() == BrowserSheet::message(*host.uploadRefusal); }));
    EXPECT_EQ(host.copied.size(), 1);
    EXPECT_EQ(host.scheduled.size(), 1);
    EXPECT_TRUE(journal.take(u"ui.upload"_s).isEmpty());
}
