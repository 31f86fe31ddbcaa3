#include "Ferrow/Diagnostics/LogSending.h"

#include "RcloneKit/Async/ManualClock.h"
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

struct Stand {
    LogSending::Start start(Journal::PreviousRun::Ended ended = Journal::PreviousRun::Ended::clean,
                            bool on = true)
    {
        LogSending::Start s;
        s.ended = ended;
        s.sendLog = on;
        s.sink = sink;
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
    EXPECT_EQ(LogSending::start(nullptr, {}), nullptr);
    EXPECT_EQ(LogSending::words(std::nullopt), u"Not sent"_s);
}

TEST(LogSending, WarningsFromAnyThreadAndAnUncleanRunWakeTheUploader)
{
    Stand stand;
    Journal::info(JournalArea::app, u"launch"_s);
    auto sending = LogSending::start(Journal::writer(), stand.start(Journal::PreviousRun::Ended::unclean));
    ASSERT_TRUE(sending);
    stand.advance(30);
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return !stand.sink->whys.empty(); }));
    EXPECT_EQ(stand.sink->whys, std::vector<QString>{u"unclean"_s});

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
    ASSERT_TRUE(FerrowTest::spinUntil([&] { return stand.sink->deletes.size() == 6; }));
    EXPECT_EQ(runTask(sending->sendNow()), u"Sending is off"_s);
    sending->settingChanged(true);
    EXPECT_EQ(stand.sink->deletes.size(), 6u) << "turning on erases nothing and sends nothing";
}
