// The scan over several remotes: the order of its updates, the failures it holds for the rest, the
// time limit on a manual clock, and how a cancel ends it.
#include "RcloneKit/Accounts/AccountScan.h"
#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Net/LockedHttp.h"

#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;
using Case = AccountFailure::Case;

namespace {

// Answers each remote by its name: "locked…", "offline…", "slow…" (never ends until cancelled),
// "cancel…", else an account. Counts the remotes it was asked for.
class ByName final : public AccountRclone {
public:
    QStringList asked;
    // Raised only once a slow call has woken from its cancel, so it counts calls that have ended,
    // not cancels that were requested.
    int stopped = 0;
    // True only while a slow call is suspended; the time-out test polls it to learn when to move
    // the clock.
    bool waiting = false;

    // No parameter names the remote, so the answer depends on m_next, which the update callback in
    // Scan::run sets beforehand. It is copied at once, so a later announcement cannot change a
    // call already under way.
    QCoro::Task<QByteArray> configDump(CancelToken cancel) override
    {
        const QString name = m_next;
        asked.append(name);
        if (name.startsWith(u"locked"_s))
            throw RcloneError::passwordNeeded();
        if (name.startsWith(u"cancel"_s))
            throw RcloneError::cancelled();
        if (name.startsWith(u"slow"_s)) {
            // The event is declared before the registration, so the registration is destroyed
            // first and its callback is not left pointing at a dead event.
            AsyncEvent woke;
            // A stopped child ends later, from the event loop, as a real one does.
            CancelRegistration registration(cancel, &woke, [&woke] { woke.setSoon(); });
            waiting = true;
            co_await woke.wait();
            // Nothing suspends between here and the throw, so whoever sees stopped rise also sees
            // waiting cleared and cannot take this call for the next slow one.
            waiting = false;
            ++stopped;
            throw RcloneError::cancelled();
        }
        // The token is JSON text inside a JSON string, hence the double escaping: "a" gives
        // {"a":{"type":"drive","token":"{\"access_token\":\"t\"}"}}.
        co_return u"{\"%1\":{\"type\":\"drive\",\"token\":\"{\\\"access_token\\\":\\\"t\\\"}\"}}"_s.arg(name)
            .toUtf8();
    }
    QCoro::Task<void> refreshToken(Remote, bool, bool, CancelToken) override { co_return; }
    QString m_next;
};

class Answers final : public AccountHTTP {
public:
    // Evaluated on each send, so the connection can go away in the middle of a scan; left empty,
    // it counts as online.
    std::function<bool()> offline;
    QCoro::Task<AccountResponse> send(AccountRequest, CancelToken) override
    {
        if (offline && offline())
            throw LockedHttpError(LockedHttpError::Kind::failed);
        co_return AccountResponse{200, R"({"user":{"emailAddress":"ada@example.com"}})"};
    }
};

// The fakes are held by shared pointers that the detector also gets, so a test can read their
// counters after the run. The Scan itself must outlive its run, which uses this object and its
// clock across suspensions.
struct Scan {
    std::shared_ptr<ByName> rclone = std::make_shared<ByName>();
    std::shared_ptr<Answers> http = std::make_shared<Answers>();
    ManualClock clock;
    QStringList updates;

    AccountDetector detector()
    {
        AccountDetector d;
        d.rclone = rclone;
        d.http = http;
        return d;
    }
    QCoro::Task<void> run(QStringList names, CancelToken cancel = {})
    {
        QList<Remote> remotes;
        for (const QString& name : names)
            remotes.append(Remote{name, u"drive"_s, {}});
        // Named: g++ 12 destroys a temporary inside a co_await expression twice.
        AccountScan::Update update = [this](const QString& name, const std::optional<Detection>& result) {
            // An update without a result announces the remote about to be asked, and this is where
            // the fake learns whose configuration to return.
            if (!result)
                rclone->m_next = name;
            QString word = u"none"_s;
            if (result)
                word = std::holds_alternative<DetectedAccount>(*result)
                           ? u"account"_s
                           : std::get<AccountFailure>(*result).kindWord();
            updates.append(name + u'=' + word);
        };
        const AccountDetector used = detector();
        const QHash<QString, RemoteFacts> noFacts;
        co_await AccountScan::run(remotes, noFacts, used, 150s, clock, std::move(update), cancel);
    }
};

} // namespace

TEST(AccountScan, ALockedConfigurationOrAMissingConnectionIsHeldForTheRest)
{
    {
        Scan scan;
        // "b" and "c" receive the failure with no "=none" before it: they are reported without
        // having been asked.
        runTask(scan.run({u"locked"_s, u"b"_s, u"c"_s}));
        EXPECT_EQ(scan.updates,
                  (QStringList{u"locked=none"_s, u"locked=locked"_s, u"b=locked"_s, u"c=locked"_s}));
        EXPECT_EQ(scan.rclone->asked, QStringList{u"locked"_s});
    }
    {
        Scan scan;
        // Reading m_next ties the outage to "b". Its configuration is still read, so it appears in
        // asked, and only the HTTP call after that fails.
        scan.http->offline = [&scan] { return scan.rclone->m_next == u"b"_s; };
        runTask(scan.run({u"a"_s, u"b"_s, u"c"_s}));
        EXPECT_EQ(scan.updates,
                  (QStringList{u"a=none"_s, u"a=account"_s, u"b=none"_s, u"b=offline"_s, u"c=offline"_s}));
        EXPECT_EQ(scan.rclone->asked, (QStringList{u"a"_s, u"b"_s}));
    }
}

TEST(AccountScan, TwoTimeOutsInARowHoldTheRestAndEachLoserHasStopped)
{
    // In the first list the account of "a" breaks the row, so slow2 is asked and gets a full limit
    // of its own. In the second the two time-outs are neighbours, so "c" and "d" get the same
    // failure unasked.
    for (const auto& [names, expected] : std::vector<std::pair<QStringList, QStringList>>{
             {{u"slow1"_s, u"a"_s, u"slow2"_s},
              {u"slow1=none"_s, u"slow1=took too long"_s, u"a=none"_s, u"a=account"_s, u"slow2=none"_s,
               u"slow2=took too long"_s}},
             {{u"slow1"_s, u"slow2"_s, u"c"_s, u"d"_s},
              {u"slow1=none"_s, u"slow1=took too long"_s, u"slow2=none"_s, u"slow2=took too long"_s,
               u"c=took too long"_s, u"d=took too long"_s}}}) {
        Scan scan;
        bool done = false;
        // The lambda captures nothing and takes all it needs as parameters, which are kept in the
        // coroutine frame; captures would die with the temporary lambda at the end of this
        // statement.
        auto task = [](Scan& s, QStringList n, bool& d) -> QCoro::Task<void> {
            co_await s.run(n);
            d = true;
        }(scan, names, done);
        // Each pass ends one slow remote, so both lists take two passes and then leave through
        // done.
        while (!done) {
            ASSERT_TRUE(FerrowTest::waitFor([&] { return done || scan.rclone->waiting; }));
            if (done)
                break;
            // Just short of the limit nothing gives up; at the limit the slow one does, and it has
            // stopped before the next remote is asked.
            const int stopped = scan.rclone->stopped;
            scan.clock.advance(149s);
            // Delivers a stop that was queued too early, so the check below would notice it.
            QCoreApplication::processEvents();
            EXPECT_EQ(scan.rclone->stopped, stopped);
            scan.clock.advance(1s);
            // The total is now 149 + 1 = 150 seconds, the limit. The stop arrives through the
            // event loop, so it has to be waited for.
            EXPECT_TRUE(FerrowTest::waitFor([&] { return scan.rclone->stopped == stopped + 1; }));
        }
        EXPECT_EQ(scan.updates, expected);
        EXPECT_EQ(scan.rclone->stopped, names.filter(u"slow"_s).size());
    }
}
TEST(AccountScan, ACancelEndsTheRunWithoutAWord)
{
    {
        Scan scan;
        // The cancelled remote keeps its announcement but gets no result, "c" is not announced,
        // and the run returns normally instead of throwing.
        runTask(scan.run({u"a"_s, u"cancel"_s, u"c"_s}));
        EXPECT_EQ(scan.updates, (QStringList{u"a=none"_s, u"a=account"_s, u"cancel=none"_s}));
    }
    {
        Scan scan;
        CancelToken cancel;
        cancel.cancel();
        // With the token cancelled beforehand, not even the first "=none" is sent.
        runTask(scan.run({u"a"_s, u"b"_s}, cancel));
        EXPECT_TRUE(scan.updates.isEmpty());
    }
    {
        Scan scan;
        runTask(scan.run({}));
        EXPECT_TRUE(scan.updates.isEmpty());
    }
}
