/*
 * Tests when LogSending sends the journal, what it answers and when it erases the server copy.
 * Most tests start it on a Stand, whose hand-moved clock replaces real waiting and whose sink
 * notes each call. Entries are written through Journal, the clock is moved or sendNow is run, and
 * then the sink is read. The last test swaps in the real cloud sink against a fake cloud to follow
 * identity, upload and erasing from end to end.
 */
#include "Ferrow/Diagnostics/LogSending.h"

#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Net/NetworkWire.h"
#include "support/FakeCloud.h"
#include "support/JournalCapture.h"
#include "support/RunTask.h"
#include "support/Spin.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <thread>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

// Keeps the slots it is given; the switchboard is tested against the uploader's own sink interface.
class KeepingSink final : public LogSink {
public:
    // Finishes at once without an error, so the uploader sees a successful send. Only the reason
    // is kept; the contents of the slot are checked in the cloud test.
    QCoro::Task<void> put(LogSlotRecord record, CancelToken) override
    {
        whys.push_back(record.why);
        co_return;
    }
    QCoro::Task<void> deleteSlot(int slot, CancelToken) override
    {
        deletes.push_back(slot);
        co_return;
    }
    QCoro::Task<std::optional<QString>> identifier() override
    {
        co_return std::optional<QString>(u"log-a"_s);
    }

    std::vector<QString> whys;
    std::vector<int> deletes;
};

// Must outlive the LogSending started from it and must not be moved, because the clock functions
// handed over keep a pointer to it. The tests declare it first, so it is destroyed last.
struct Stand {
    // The defaults describe a clean last run with sending on, the case in which nothing is sent by
    // itself. Tests change only what they are about.
    LogSending::Start start(Journal::PreviousRun::Ended ended = Journal::PreviousRun::Ended::clean,
                            bool on = true)
    {
        LogSending::Start s;
        s.ended = ended;
        s.sendLog = on;
        s.sink = sink;
        // Reading the time and sleeping both use the same manual clock, so a wait ends only when
        // advance moves it far enough.
        s.options.clock = [this] { return clock.wall().now(); };
        s.options.sleeper = [this](double seconds, CancelToken token) {
            return clock.sleepFor(RcloneKit::seconds(seconds), token);
        };
        return s;
    }
    // Lets the posts of the writer's hooks arrive, then moves the clock.
    void advance(double seconds)
    {
        journal.all();
        // Has to run before the clock moves: a wait begun by a posted call would otherwise count
        // from the later time and not be over after this step.
        QCoreApplication::processEvents();
        clock.advance(RcloneKit::seconds(seconds));
    }

    FerrowTest::JournalCapture journal;
    ManualClock clock;
    std::shared_ptr<KeepingSink> sink = std::make_shared<KeepingSink>();
};

} // namespace

TEST(LogSending, WithoutAJournalWriterNothingStarts)
{
    // Without a writer the result is a null pointer, unlike a missing sink, which still gives a
    // working object that refuses to send.
    EXPECT_EQ(LogSending::start(nullptr, {}), nullptr);
    EXPECT_EQ(LogSending::words(std::nullopt), u"Not sent"_s);
}

TEST(LogSending, WarningsFromAnyThreadAndAnUncleanRunWakeTheUploader)
{
    Stand stand;
    Journal::info(JournalArea::app, u"launch"_s);
    // The unclean end is what causes the first send, as the launch entry above is a plain info.
    auto sending = LogSending::start(Journal::writer(), stand.start(Journal::PreviousRun::Ended::unclean));
    ASSERT_TRUE(sending);
    stand.advance(30);
    // Moving the clock only makes the send due. It still has to run, so the test waits for the
    // sink and not for a fixed time.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !stand.sink->whys.empty(); }));
    EXPECT_EQ(stand.sink->whys, std::vector<QString>{u"unclean"_s});

    // Joining makes sure that the warning is written before the clock moves, while it still comes
    // from another thread.
    std::thread([] { Journal::warning(JournalArea::transfer, u"slow"_s); }).join();
    // The settle time, then the rest of the least gap after the first send.
    stand.advance(30);
    stand.advance(30);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return stand.sink->whys.size() == 2; }));
    EXPECT_EQ(stand.sink->whys.back(), u"warning"_s);
}

TEST(LogSending, SendNowAnswersInWordsAndTurningOffErasesTheServerCopy)
{
    Stand stand;
    auto sending = LogSending::start(Journal::writer(), stand.start());
    Journal::info(JournalArea::app, u"hello"_s);
    EXPECT_EQ(runTask(sending->sendNow()), u"Sent"_s);

    sending->settingChanged(false);
    // Turning off deletes six slots, one call each, and this runs in the background, so the test
    // waits for the count before it goes on.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return stand.sink->deletes.size() == 6; }));
    EXPECT_EQ(runTask(sending->sendNow()), u"Sending is off"_s);
    sending->settingChanged(true);
    EXPECT_EQ(stand.sink->deletes.size(), 6u) << "turning on erases nothing and sends nothing";
}

TEST(LogSending, ABuildWithoutACloudProjectSendsNothingAndOpensNoSecretStore)
{
    Stand stand;
    // Counts how often the secret store is asked for. It must stay 0 to the end of the test, since
    // a build that cannot send has no use for an identity.
    int opened = 0;
    const auto secrets = std::make_shared<MemorySecretStore>();
    EXPECT_EQ(LogSending::cloudSink(std::nullopt, std::make_shared<NetworkWire>(),
                                    [&] {
                                        ++opened;
                                        return secrets;
                                    }),
              nullptr);
    // The answer depends on whether this build has a production configuration, so both outcomes
    // are covered and the test holds in either build.
    if (!WebControlConfig::production())
        EXPECT_EQ(LogSending::availability(), u"not available in this build"_s);
    else
        EXPECT_EQ(LogSending::availability(), QString());

    LogSending::Start start = stand.start(Journal::PreviousRun::Ended::unclean);
    // The sink is taken away although sending is on and the last run ended badly, so the only
    // thing that can hold back a send is the missing sink.
    start.sink = nullptr;
    auto sending = LogSending::start(Journal::writer(), std::move(start));
    ASSERT_TRUE(sending);
    EXPECT_EQ(sending->uploader(), nullptr);
    // Tries what would otherwise lead to a send: an error, an hour of waiting, switching off and
    // on, and a direct request.
    Journal::error(JournalArea::transfer, u"broken"_s);
    stand.advance(3600);
    sending->settingChanged(false);
    sending->settingChanged(true);
    EXPECT_EQ(runTask(sending->sendNow()), u"Not sent: not available in this build"_s);
    stand.advance(3600);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(secrets->size(), 0u);
    EXPECT_FALSE(QFile::exists(QDir(Journal::writer()->folder()).filePath(LogUploadState::fileName())))
        << "nothing sent, nothing remembered";
}

TEST(LogSending, TheCloudSinkKeepsItsIdentityUnderTheAccountLogAndFollowsTheSetting)
{
    Stand stand;
    FerrowTest::FakeCloud cloud;
    int opened = 0;
    const auto secrets = std::make_shared<MemorySecretStore>();
    LogSending::Start start = stand.start();
    // The store is handed over as a function, so it can be opened at first use. The counter shows
    // when that happens.
    start.sink = LogSending::cloudSink(cloud.config(), std::make_shared<NetworkWire>(), [&] {
        ++opened;
        return secrets;
    });
    ASSERT_TRUE(start.sink);
    auto sending = LogSending::start(Journal::writer(), std::move(start));
    EXPECT_EQ(opened, 0) << "making the sink opens no secret store";
    EXPECT_EQ(cloud.count(FerrowTest::FakeCloud::Route::signUp), 0);

    Journal::info(JournalArea::app, u"hello"_s);
    // The first send does the delayed work: it opens the store once and leaves an identity there
    // under the account log.
    EXPECT_EQ(runTask(sending->sendNow()), u"Sent"_s);
    EXPECT_EQ(opened, 1);
    const SecretLookup kept =
        runTask(secrets->lookup(QString::fromLatin1(SecretIdentityStore::service), u"log"_s));
    ASSERT_EQ(kept.answer, SecretLookup::Answer::found);
    const std::optional<WebIdentity> identity = WebIdentity::fromStored(kept.secret);
    ASSERT_TRUE(identity);
    // The text lies in slot 0 below the identity's uid, so this ties the stored identity to the
    // place the log was written to.
    EXPECT_TRUE(cloud.value(u"logs/"_s + identity->uid + u"/0/s"_s).toString().contains(u"hello"_s));

    // Storing "sendLog" off erases the server copy; storing it on again only lets sending resume.
    AppSettings settings(std::make_shared<MemoryStore>());
    sending->follow(settings);
    settings.setSendLog(false);
    // Erasing runs in the background and writes this journal entry when done. Reading the cloud
    // before that could still find the old copy.
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !stand.journal.named(u"sendlog.erased"_s).isEmpty(); }));
    // The whole branch of this uid is gone, not just the slot that was filled.
    EXPECT_TRUE(cloud.value(u"logs/"_s + identity->uid).isNull());
    EXPECT_EQ(runTask(sending->sendNow()), u"Sending is off"_s);
    settings.setSendLog(true);
    EXPECT_EQ(runTask(sending->sendNow()), u"Sent"_s);
}
