/*
 * Checks the road from a request to quit to the end of the event loop: the words of the question,
 * whether it is asked, and what is stopped afterwards. The delegate reads its counts from a fake
 * of the application's work and replies now, cancel or later. After later it stops running
 * transfers, waits for them under a time limit, takes web control offline and then signals that it
 * is done; the fake notes these steps in order. Some tests also read the journal, which is
 * installed for the whole process and so is uninstalled before the next test.
 */
#include "Ferrow/App/AppDelegate.h"
#include "Ferrow/App/QuitPrompt.h"
#include "RcloneKit/Journal/Journal.h"
#include "support/Spin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

// The application's work as the quit road sees it, with jobs that end when told to.
class FakeWork final : public QuitWork {
public:
    int running = 0;
    int waiting = 0;
    bool web = false;
    bool jobsEndWhenStopped = true;
    // The wait for the jobs lasts until `release` fires, an hour on unless the test fires it.
    bool waitHangs = false;
    // A member, so that a test can reach it: inside the coroutine nothing but this timer's timeout
    // lets the wait go on.
    QTimer release;
    std::chrono::milliseconds waited{0};
    QStringList steps;

    int activeTransfers() const override { return running; }
    int pendingUploads() const override { return waiting; }
    // These are counted in `waiting` too: 3 waiting with 2 going on leaves 1 that is still only
    // scheduled.
    int goingOn = 0;
    int uploadsGoingOnAfterQuit() const override { return goingOn; }
    // What the open question follows, while it follows anything.
    std::function<void()> changed;
    // Holds the delegate's callback until the context object is destroyed. The connection captures
    // this fake, so the fake has to outlive the context; the test that uses it declares the fake
    // before the delegate.
    AppDelegate::Follow follow()
    {
        return [this](QObject* context, std::function<void()> call) {
            changed = std::move(call);
            QObject::connect(context, &QObject::destroyed, [this] { changed = nullptr; });
        };
    }
    void stopAllTransfers() override
    {
        steps << QStringLiteral("stop");
        if (jobsEndWhenStopped)
            running = 0;
    }
    QCoro::Task<void> waitUntilIdle(std::chrono::milliseconds limit) override
    {
        steps << QStringLiteral("wait");
        waited = limit;
        if (waitHangs) {
            release.setSingleShot(true);
            // An hour is far beyond the time limits of these tests, so a quit can only get past
            // this wait by cutting it short.
            release.start(std::chrono::hours(1));
            co_await release;
            co_return;
        }
        // Even the short wait suspends once, so the reply comes through the event loop, after
        // shouldTerminate has returned.
        QTimer timer;
        timer.start(1);
        co_await timer;
    }
    bool webControlOn() const override { return web; }
    QCoro::Task<void> stopWebControl() override
    {
        steps << QStringLiteral("web");
        // Without a suspension this ends inside the call, so a quit that needs nothing else can
        // reply before shouldTerminate returns.
        co_return;
    }
};

// The journal's lines, from a writer of the test's own.
QStringList journalLines(const RcloneKit::JournalWriter& writer)
{
    // Lines may still be on their way to the file; without the flush the tests could read too few.
    RcloneKit::Journal::flush();
    QStringList lines;
    for (const QString& path : writer.files()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

// The quit road's question lines.
QStringList quitEvents(const RcloneKit::JournalWriter& writer)
{
    // The filter looks for a part of the line, so it finds the ui.quit_prompt_answer lines as well
    // as the questions.
    return journalLines(writer).filter(QStringLiteral(" ui.quit_prompt"));
}

} // namespace

TEST(QuitPrompt, WordsByWhatWouldBeLost)
{
    using QuitPrompt::Words;
    const QString stops = QStringLiteral("Quitting stops them.");
    const QString open = QStringLiteral("A scheduled upload only runs while this app is open.");
    // The counts are running transfers, pending uploads and uploads that go on after a quit.
    // Running transfers lead: with 1, 3 and 0 the words speak of the one transfer and leave the
    // scheduled uploads out. With 0, 3 and 2 they speak of the two started uploads and leave out
    // the third. A count of -1 asks nothing, just like 0.
    struct Row {
        int running;
        int waiting;
        int goingOn;
        std::optional<Words> expected;
    };
    const QList<Row> rows{
        {0, 0, 0, std::nullopt},
        // The detail agrees with the number.
        {1, 3, 0,
         Words{QStringLiteral("A transfer is still running."), QStringLiteral("Quitting stops it.")}},
        {4, 0, 0, Words{QStringLiteral("4 transfers are still running."), stops}},
        {0, 1, 0, Words{QStringLiteral("An upload is scheduled."), open}},
        {0, 2, 0, Words{QStringLiteral("2 uploads are scheduled."), open}},
        {-1, 0, 0, std::nullopt},
        // A running upload task stops with its transfers and comes back at the next launch; started
        // (with Now or at its time) it is no scheduled one any more.
        {1, 1, 1,
         Words{QStringLiteral("A transfer is still running."),
               QStringLiteral("Quitting stops it. The upload goes on when Ferrow starts again.")}},
        {3, 2, 2,
         Words{QStringLiteral("3 transfers are still running."),
               QStringLiteral("Quitting stops them. 2 uploads go on when Ferrow starts again.")}},
        // Between its transfers (waiting for quiet folders, listing) a started task still runs.
        {0, 1, 1,
         Words{QStringLiteral("An upload is still running."),
               QStringLiteral("Quitting stops it. It goes on when Ferrow starts again.")}},
        {0, 3, 2,
         Words{QStringLiteral("2 uploads are still running."),
               QStringLiteral("Quitting stops them. They go on when Ferrow starts again.")}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QuitPrompt::words(row.running, row.waiting, row.goingOn), row.expected)
            << row.running << "/" << row.waiting << "/" << row.goingOn;
}

TEST(AppDelegate, QuitsAtOnceWhenNothingWouldBeLost)
{
    FakeWork work;
    int asked = 0;
    AppDelegate delegate([&](const QuitPrompt::Words&) { return ++asked, true; });
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::Reply::now) << "no window shown yet";
    delegate.setWork(&work);
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::Reply::now);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(work.steps.isEmpty());
}

TEST(AppDelegate, AQuitWhileAJobRunsAsksFirst)
{
    QTemporaryDir dir;
    auto writer = std::make_shared<RcloneKit::JournalWriter>(dir.filePath(QStringLiteral("logs")));
    RcloneKit::Journal::install(writer);
    FakeWork work;
    work.running = 1;
    work.waiting = 3;
    std::optional<QuitPrompt::Words> question;
    bool answer = false;
    AppDelegate delegate([&](const QuitPrompt::Words& words) {
        question = words;
        return answer;
    });
    delegate.setWork(&work);

    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::Reply::cancel);
    ASSERT_TRUE(question);
    EXPECT_EQ(question->title, QStringLiteral("A transfer is still running."));
    EXPECT_EQ(question->detail, QStringLiteral("Quitting stops it."));
    EXPECT_TRUE(work.steps.isEmpty()) << "Cancel stops nothing";

    answer = true;
    QSignalSpy replied(&delegate, &AppDelegate::terminateReplied);
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::Reply::later);
    ASSERT_TRUE(replied.wait(5000));
    EXPECT_EQ(replied.count(), 1);
    // Web control is taken offline only once the wait for the jobs is over.
    EXPECT_EQ(work.steps,
              (QStringList{QStringLiteral("stop"), QStringLiteral("wait"), QStringLiteral("web")}));
    EXPECT_EQ(work.waited, std::chrono::milliseconds(8000));

    const QStringList events = quitEvents(*writer);
    RcloneKit::Journal::uninstall();
    // Two requests, one cancelled and one approved, each leave a question and its answer, which
    // makes 2 * 2 lines.
    ASSERT_EQ(events.size(), 4) << events.join(QLatin1Char('\n')).toStdString();
    const QStringList expected{QStringLiteral("ui.quit_prompt transfers=1 uploads=3"),
                               QStringLiteral("ui.quit_prompt_answer answer=cancel"),
                               QStringLiteral("ui.quit_prompt transfers=1 uploads=3"),
                               QStringLiteral("ui.quit_prompt_answer answer=quit")};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(events[i].endsWith(expected[i])) << events[i].toStdString();
}

// The open question follows the work: a transfer that ends beneath it leaves a question that says
// nothing runs any more, in the box itself, and Quit still quits.
TEST(AppDelegate, TheOpenQuestionFollowsWhatStillRuns)
{
    FakeWork work;
    work.running = 1;
    work.waiting = 1;
    work.goingOn = 1;
    // Built without an asker, so the delegate opens its real message box.
    AppDelegate delegate;
    delegate.setWork(&work, work.follow());
    QStringList seen;
    std::optional<QuitPrompt::Words> last;
    // The request below blocks in the box's own event loop. This zero timer is set beforehand and
    // runs inside that loop, while the box is open.
    QTimer::singleShot(0, &delegate, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        const auto shown = [&] { seen.append(box->text() + u" / "_s + box->informativeText()); };
        // Plays a change in the work: the caller sets the new counts, the callback has the box
        // take them up, and then the box's text is noted.
        const auto changes = [&] {
            if (work.changed)
                work.changed();
            shown();
        };
        shown();
        work.running = 0;
        changes();
        work.waiting = 0;
        work.goingOn = 0;
        changes();
        // Read while the box is open, as the question is gone once Quit is clicked.
        last = delegate.question();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == u"Quit"_s)
                button->click();
    });
    QSignalSpy replied(&delegate, &AppDelegate::terminateReplied);
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::Reply::later);
    EXPECT_EQ(seen, (QStringList{u"A transfer is still running. / Quitting stops it. The upload goes on when "
                                 u"Ferrow starts again."_s,
                                 u"An upload is still running. / Quitting stops it. It goes on when Ferrow "
                                 u"starts again."_s,
                                 u"Nothing is running any more. / Quitting now stops nothing."_s}));
    EXPECT_EQ(last, QuitPrompt::nothingLeft());
    EXPECT_FALSE(delegate.question()) << "no question once it is answered";
    EXPECT_FALSE(work.changed) << "nor does it follow the work any more";
    EXPECT_TRUE(replied.count() == 1 || replied.wait(5000));
}

TEST(AppDelegate, WebControlIsTakenOfflineBeforeAQuietQuit)
{
    FakeWork work;
    work.web = true;
    AppDelegate delegate([](const QuitPrompt::Words&) { return true; });
    delegate.setWork(&work);
    QSignalSpy replied(&delegate, &AppDelegate::terminateReplied);
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::Reply::later);
    // The reply may have come before this line, and then wait() would see nothing new and time
    // out.
    EXPECT_TRUE(replied.count() == 1 || replied.wait(5000));
    // No transfer runs, so the stop and the wait are left out.
    EXPECT_EQ(work.steps, QStringList{QStringLiteral("web")});
}

TEST(AppDelegate, AHandOverQuitsAtOnceWithoutStoppingJobs)
{
    FakeWork work;
    work.running = 2;
    // An asker that throws turns any question into a failed test.
    AppDelegate delegate([](const QuitPrompt::Words&) -> bool { throw std::logic_error("asked"); });
    delegate.setWork(&work);
    // The flag is static and outlives this delegate; left on, it would let the quits of later
    // tests through without a question.
    AppDelegate::isHandingOver = true;
    EXPECT_EQ(delegate.shouldTerminate(), AppDelegate::Reply::now);
    AppDelegate::isHandingOver = false;
    EXPECT_TRUE(work.steps.isEmpty());
}

TEST(AppDelegate, AnAnsweredQuitEndsTheEventLoop)
{
    FakeWork work;
    work.running = 1;
    AppDelegate delegate([](const QuitPrompt::Words&) { return true; });
    delegate.setWork(&work);
    // Both requests come from inside the running loop, the second while the jobs of the first are
    // still being waited for.
    QTimer::singleShot(0, &delegate, [&] {
        delegate.requestQuit();
        delegate.requestQuit();
    });
    EXPECT_TRUE(FerrowTest::execFor(std::chrono::seconds(5)));
    EXPECT_EQ(work.steps.count(QStringLiteral("stop")), 1) << "a second request while quitting does nothing";
}

// However the session asks (a signal, a logout's Quit event, a signal while the question is open),
// the quit goes ahead without waiting for anyone, stops the jobs and ends the event loop, and within
// the bound even when the jobs' wait never ends.
TEST(AppDelegate, TheSessionsQuitNeverWaitsForAnAnswer)
{
    enum class Way { signal, signalWhileAsked, logout, waitNeverEnds };
    struct Row {
        const char* name;
        Way way;
        bool asked;
        QString line;
    };
    const QList<Row> rows{
        {"a signal", Way::signal, false, QStringLiteral("ui.quit_unasked cause=SIGTERM transfers=1")},
        {"a signal while the question is open", Way::signalWhileAsked, true,
         QStringLiteral("ui.quit_prompt_answer answer=session")},
        {"a logout's Quit event", Way::logout, false,
         QStringLiteral("ui.quit_unasked cause=session transfers=1")},
        {"a wait for the jobs that never ends", Way::waitNeverEnds, false,
         QStringLiteral("ui.quit_bound ms=50")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        auto writer = std::make_shared<RcloneKit::JournalWriter>(dir.filePath(QStringLiteral("logs")));
        RcloneKit::Journal::install(writer);
        FakeWork work;
        work.running = 1;
        work.waitHangs = row.way == Way::waitNeverEnds;
        bool asked = false;
        // Declared before it is filled, because the asker refers to the very delegate it is given
        // to.
        std::unique_ptr<AppDelegate> delegate;
        delegate = std::make_unique<AppDelegate>([&](const QuitPrompt::Words&) {
            asked = true;
            // The question's box, closed by the session's quit, answers as Cancel would.
            delegate->quitWithoutAsking(QStringLiteral("SIGHUP"));
            return false;
        });
        delegate->setWork(&work);
        // The jobs' wait lasts an hour in the last row, so there it is this bound of 50 ms that
        // lets the quit go on and gives the journal line its ms=50.
        delegate->setQuitBound(std::chrono::milliseconds(50));
        delegate->followSession(*QCoreApplication::instance());
        QTimer::singleShot(0, delegate.get(), [&] {
            switch (row.way) {
            case Way::signal:
            case Way::waitNeverEnds:
                delegate->quitWithoutAsking(QStringLiteral("SIGTERM"));
                break;
            case Way::signalWhileAsked:
                // requestQuit puts the question, and the asker calls quitWithoutAsking before it
                // returns false. That false must not cancel the quit, and the journal names the
                // session as the one that answered.
                delegate->requestQuit();
                break;
            case Way::logout: {
                QEvent quit(QEvent::Quit);
                // Sent straight to the application object, which followSession has the delegate
                // listen to.
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
                break;
            }
            }
        });
        EXPECT_EQ(FerrowTest::execFor(std::chrono::seconds(10)), std::optional<int>(0));
        EXPECT_TRUE(delegate->quitApproved());
        EXPECT_EQ(asked, row.asked);
        // value(0) gives an empty string when no step was taken, so a quit that stops nothing
        // fails here without reading past the end.
        EXPECT_EQ(work.steps.value(0), QStringLiteral("stop"));
        EXPECT_EQ(work.running, 0);
        const QStringList all = journalLines(*writer);
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const QString& line) {
            return line.endsWith(row.line);
        })) << all.join(QLatin1Char('\n')).toStdString();
        work.release.start(0);
        delegate.reset();
        RcloneKit::Journal::uninstall();
    }
}
