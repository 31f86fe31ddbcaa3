/*
 * Drives the self-update model through whole check, stage and install rounds without a network, a
 * real clock or a real package. A Loop fixture owns a temporary home, a manual clock and scripted
 * answers, and plugs its own coroutines into the model as fetch, stage and hand-over. A test sets
 * the answers and host flags, calls make() or started(), moves time on with run(), then reads the
 * state, the counters and the log. What a test puts on disk before make() matters, because the
 * model already looks at the folders while it is being constructed.
 */
#include "Ferrow/Updates/AppUpdateModel.h"

#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Updates/UpdateFailure.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/StagedCopy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = AppUpdateState::Kind;

namespace {

// The flags are plain public members so that a test can change them while the model runs.
// quitForHandOver() only counts, so the test process goes on and can check that a hand-over asked
// for exactly one quit, or none.
class Host final : public AppUpdateHost {
public:
    bool on = true;
    bool idle = true;
    bool idleForHandOver = true;
    int quits = 0;
    bool keepsFerrowUpdated() const override { return on; }
    bool isIdleForAppUpdate() const override { return idle; }
    bool isIdleForOwnHandOver() const override { return idleForHandOver; }
    void quitForHandOver() override { ++quits; }
};

// By default the user is in Ferrow and has just touched the keyboard (active, 0 s since input).
// That alone holds back an install nobody asked for, so a test that expects one has to raise
// sinceInput.
class Sense final : public IdleSense {
public:
    bool active = true;
    std::optional<double> sinceInput = 0;
    bool isActiveApplication() const override { return active; }
    std::optional<double> secondsSinceInput() const override { return sinceInput; }
};

// The version must parse, since the result of from() is dereferenced unchecked; "dev" is therefore
// used only as the running version, never as an offered one. Every manifest made here carries the
// same digest of 64 times 'a', which is what a staged copy has to be marked with to count as the
// manifest's package.
AppManifest manifest(const QString& version)
{
    return {*AppVersion::from(version), QUrl(u"https://mirror.example/ferrow-"_s + version + u".zip"_s),
            QString(64, u'a'), 1000};
}

// Writes the smallest install these tests need: the info file and an executable script. Creating
// bin first also creates the install folder itself, without which the info file could not be
// opened.
void writeInstall(const QString& at, const QString& version)
{
    QDir().mkpath(at + u"/bin"_s);
    QFile info(at + u"/app-info.json"_s);
    info.open(QIODevice::WriteOnly);
    info.write(R"({"identifier":"halvane.ferrow","executable":"ferrow","version":")" + version.toUtf8() +
               "\"}");
    QFile program(at + u"/bin/ferrow"_s);
    program.open(QIODevice::WriteOnly);
    program.write("#!/bin/sh\n");
    program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A self-update on the manual clock with stand-ins for the mirrors, the stager and the hand-over. Each
// mirror answers from its script: a manifest version, "404", "down" or "refuse".
class Loop {
public:
    // The folders are built from dir, which works because dir is declared before them: members are
    // initialised in order of declaration, not in the order of this list. The callbacks below
    // capture this, so a Loop has to stay where it was built.
    explicit Loop(QStringList mirrorAnswers = {u"2.0"_s}, QString current = u"1.0"_s)
        : answers(std::move(mirrorAnswers)), folders(dir.filePath(u"home"_s), dir.filePath(u"spool"_s))
    {
        writeInstall(dir.filePath(u"Ferrow"_s), current);
        parts.settings.folders = folders;
        parts.settings.currentApp = dir.filePath(u"Ferrow"_s);
        // The mirror's index goes into its host name, and fetch() reads it back as a single digit,
        // so a script can have ten mirrors at most.
        for (int i = 0; i < answers.size(); ++i)
            parts.settings.manifests.append(
                QUrl(u"https://mirror"_s + QString::number(i) + u".example/latest.json"_s));
        parts.current = current;
        parts.clock = clock;
        // An aliasing pointer: it points at the wall clock inside the manual clock but shares
        // ownership of the whole, so the wall clock cannot outlive the object it lives in.
        parts.wall = std::shared_ptr<WallClock>(clock, &clock->wall());
        parts.idle = sense;
        parts.fetch = [this](QUrl url) { return fetch(std::move(url)); };
        parts.stage = [this](AppManifest m, AppStager::Progress progress) {
            return stage(std::move(m), progress);
        };
        parts.handOver = [this](AppVersion version, QStringList passOn) {
            return handOver(std::move(version), std::move(passOn));
        };
    }

    // Builds the model without starting it, for tests that look at the state before the first
    // check. Parts are handed over here, so changes to them belong before this call.
    AppUpdateModel& make()
    {
        model = std::make_unique<AppUpdateModel>(&host, parts);
        return *model;
    }
    AppUpdateModel& started()
    {
        make().begin();
        return *model;
    }
    // The loop wakes once a second: the clock goes on second by second.
    void run(int seconds)
    {
        for (int i = 0; i < seconds; ++i)
            clock->advance(1s);
    }

    // The request is noted before the answer is chosen, so mirrors that fail are counted too.
    // Failures are thrown, while a refusal is returned as a value, which lets the model treat them
    // differently.
    QCoro::Task<AppUpdateModel::Fetched> fetch(QUrl url)
    {
        asked.append(url);
        // For "mirror2.example" the character at position 6 is "2", so the third answer is taken.
        const QString answer = answers.value(int(url.host().mid(6, 1).toInt()));
        if (answer == u"404")
            throw UpdateFailure::siteError(404);
        if (answer == u"down")
            throw UpdateFailure(UpdateFailure::Case::offline);
        if (answer == u"refuse")
            co_return AppUpdateRefusal::because(u"the manifest names no package"_s);
        co_return manifest(answer);
    }
    // A ready answer leaves on disk what a finished staging leaves: the unpacked copy and its
    // mark, both for the version of the manifest asked for, not the one in stagerAnswer. Any other
    // answer is passed on and writes nothing.
    QCoro::Task<AppStager::Result> stage(AppManifest m, AppStager::Progress progress)
    {
        ++stagings;
        if (progress)
            progress(0.375);
        if (stagerAnswer.kind == AppStager::Result::Kind::ready) {
            writeInstall(folders.stagedApp(parts.config), m.version.text());
            FerrowTest::markStaged(folders, parts.config, m.version.text(), m.sha256);
            co_return AppStager::Result::ready(m.version);
        }
        co_return stagerAnswer;
    }
    // Records the request and gives the scripted result. No file is replaced and no tried version
    // is noted, so a test that needs such a note sets it itself.
    QCoro::Task<AppHandOver::Result> handOver(AppVersion version, QStringList passOn)
    {
        handedOver.append(version.text());
        passedOn = passOn;
        co_return handOverAnswer;
    }
    // Reads the file afresh on each call. Before anything has been logged the open fails and the
    // text is empty, so counts come out as 0.
    QString log() const
    {
        QFile file(folders.logFile());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir dir;
    QStringList answers;
    AppUpdateFolders folders;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Sense> sense = std::make_shared<Sense>();
    Host host;
    AppUpdateModel::Parts parts;
    QList<QUrl> asked;
    int stagings = 0;
    AppStager::Result stagerAnswer = AppStager::Result::ready(*AppVersion::from(u"2.0"_s));
    AppHandOver::Result handOverAnswer = AppHandOver::Result::handedOver();
    QStringList handedOver;
    QStringList passedOn;
    // Declared last and so destroyed first, while the host it points to and the fixture its
    // callbacks capture still exist.
    std::unique_ptr<AppUpdateModel> model;
};

} // namespace

// Each row pins the wait from both sides. With two mirrors down, second 10 makes 2 requests, the
// next 899 s add none, and the 900th brings the total to 4. A 404 counts as an answer and earns
// the long wait; a refused manifest gets the short one.
TEST(AppUpdateModel, ChecksTenSecondsAfterTheStartThenByTheVerdict)
{
    const struct {
        const char* what;
        QStringList answers;
        AppUpdateState::Kind kind;
        int nextAfter;
    } rows[] = {
        {"up to date", {u"1.0"_s}, Kind::idle, 1800},
        {"no manifest published", {u"404"_s}, Kind::idle, 1800},
        {"no mirror answers", {u"down"_s, u"down"_s}, Kind::offline, 900},
        {"no mirrors at all", {}, Kind::offline, 900},
        {"the manifest is refused", {u"refuse"_s, u"404"_s}, Kind::offline, 900},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Loop loop(row.answers);
        AppUpdateModel& model = loop.started();
        loop.run(9);
        EXPECT_TRUE(loop.asked.isEmpty());
        loop.run(1);
        EXPECT_EQ(model.state().kind, row.kind);
        const qsizetype first = loop.asked.size();
        loop.run(row.nextAfter - 1);
        EXPECT_EQ(loop.asked.size(), first);
        loop.run(1);
        EXPECT_EQ(loop.asked.size(), 2 * first);
    }
}

TEST(AppUpdateModel, AsksTheMirrorsInOrderUntilOneGivesText)
{
    FerrowTest::JournalCapture journal;
    Loop loop({u"down"_s, u"404"_s, u"2.0"_s});
    // Version 2.0 is newer than the running 1.0, so the model goes on to staging; this answer
    // makes that step fail and the round end as offline.
    loop.stagerAnswer = AppStager::Result::offline(u"no network"_s);
    AppUpdateModel& model = loop.started();
    loop.run(10);
    ASSERT_EQ(loop.asked.size(), 3);
    // Every request carries the time, so that no cache answers with an old manifest.
    EXPECT_EQ(loop.asked[0].toString(), u"https://mirror0.example/latest.json?t="_s +
                                            QString::number(loop.clock->wall().now().toSecsSinceEpoch()));
    EXPECT_EQ(model.state(), AppUpdateState::offline());
    // The network failure is logged by its word; the 404 says only that nothing is published.
    EXPECT_EQ(loop.log().count(u"the manifest would not come (offline)"_s), 1);
    EXPECT_EQ(loop.log().count(u"would not come"_s), 1);

    // A refused manifest is still an answer: the walk stops there, and the 2.0 on the second
    // mirror is never asked for.
    Loop refused({u"refuse"_s, u"2.0"_s});
    refused.started();
    refused.run(10);
    EXPECT_EQ(refused.asked.size(), 1);
    EXPECT_TRUE(refused.log().contains(u"the manifest names no package"_s));

    // One 404 is enough for the check to count as made, even though the other mirror was down. The
    // clock has not moved since the check, so its present time equals the noted one.
    Loop notFound({u"down"_s, u"404"_s});
    AppUpdateModel& upToDate = notFound.started();
    notFound.run(10);
    EXPECT_EQ(upToDate.state(), AppUpdateState::idle(notFound.clock->wall().now()));
    EXPECT_TRUE(upToDate.line().startsWith(u"Up to date. Checked "_s));
}

TEST(AppUpdateModel, DecidesWhatAManifestMeansForThisCopy)
{
    const struct {
        const char* what;
        QString current;
        QString offered;
        QString tried;
        AppUpdateState state;
        int stagings;
    } rows[] = {
        {"same version", u"2.0"_s, u"2.0"_s, {}, AppUpdateState::idle(), 0},
        {"older version", u"2.1"_s, u"2.0"_s, {}, AppUpdateState::idle(), 0},
        {"this copy has no version", u"dev"_s, u"2.0"_s, {}, AppUpdateState::idle(), 0},
        {"put aside", u"1.0"_s, u"2.0"_s, u"2.0"_s, AppUpdateState::failed(u"2.0"_s), 0},
        {"newer", u"1.0"_s, u"2.0"_s, {}, AppUpdateState::ready(u"2.0"_s), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Loop loop({row.offered}, row.current);
        // Has to come before make(), since the constructor reads the note and the state is
        // expected to be failed before begin().
        if (!row.tried.isEmpty())
            loop.folders.setTried(*AppVersion::from(row.tried));
        AppUpdateModel& model = loop.make();
        // A tried version newer than this copy is put aside from the start.
        EXPECT_EQ(model.state().kind, row.tried.isEmpty() ? Kind::idle : Kind::failed);
        model.begin();
        loop.run(10);
        AppUpdateState expected = row.state;
        // The time of the check is known only after the run, so the table leaves it out and it is
        // filled in here for the idle rows.
        if (expected.kind == Kind::idle)
            expected.checkedAt = loop.clock->wall().now();
        EXPECT_EQ(model.state(), expected);
        EXPECT_EQ(loop.stagings, row.stagings);
    }
}

TEST(AppUpdateModel, AStagedVersionIsNotFetchedAgainAndACopyThatCannotReplaceItselfOnlyTells)
{
    Loop loop;
    AppUpdateModel& model = loop.started();
    // A busy host keeps the ready version from going in during the long run below.
    loop.host.idle = false;
    QList<AppUpdateState> seen;
    // Fetching and staging finish within one clock step, so the downloading state is gone by the
    // time run() returns. It can be seen only by collecting the state at each change.
    QObject::connect(&model, &AppUpdateModel::changed, [&] { seen.append(model.state()); });
    loop.run(10);
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.contains(AppUpdateState::downloading(u"2.0"_s)));
    EXPECT_EQ(model.state(), AppUpdateState::ready(u"2.0"_s));
    EXPECT_EQ(model.banner(), (AppUpdateBanner{AppUpdateBanner::Kind::updateNow, u"2.0"_s}));
    loop.run(1800);
    EXPECT_EQ(loop.stagings, 1);
    EXPECT_EQ(model.state(), AppUpdateState::ready(u"2.0"_s));

    // A later launch finds it staged and checked; in a place it cannot write it only tells.
    Loop again;
    // With the running copy's folder gone there is nothing to replace. The staged copy is marked
    // with the digest the scripted manifest will carry, so it is accepted without another staging.
    QDir(again.parts.settings.currentApp).removeRecursively();
    writeInstall(again.folders.stagedApp(again.parts.config), u"2.0"_s);
    FerrowTest::markStaged(again.folders, again.parts.config, u"2.0"_s, manifest(u"2.0"_s).sha256);
    AppUpdateModel& told = again.started();
    again.run(10);
    EXPECT_EQ(again.stagings, 0);
    EXPECT_EQ(told.state(), AppUpdateState::available(u"2.0"_s));
    EXPECT_EQ(told.banner()->kind, AppUpdateBanner::Kind::status);
}

// Version, package digest and unpacked content must all agree before a staged copy is reused.
// Every row ends as ready 2.0, so only the count of stagings tells reuse (0) from fetching anew
// (1).
TEST(AppUpdateModel, AStagedCopyIsOfferedAgainOnlyWhenItIsTheSignedPackageAsUnpacked)
{
    const struct {
        const char* what;
        QString package;
        bool changedSince;
        int stagings;
    } rows[] = {
        {"the manifest's package, untouched", manifest(u"2.0"_s).sha256, false, 0},
        {"another package that says the same version", QString(64, u'b'), false, 1},
        {"the manifest's package, changed since", manifest(u"2.0"_s).sha256, true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Loop loop;
        writeInstall(loop.folders.stagedApp(loop.parts.config), u"2.0"_s);
        ASSERT_TRUE(FerrowTest::markStaged(loop.folders, loop.parts.config, u"2.0"_s, row.package));
        // The change comes after the marking, so the program no longer matches what was marked.
        if (row.changedSince) {
            QFile program(loop.folders.stagedApp(loop.parts.config) + u"/bin/ferrow"_s);
            ASSERT_TRUE(program.open(QIODevice::Append));
            program.write("echo something else\n");
        }
        AppUpdateModel& model = loop.started();
        loop.run(10);
        EXPECT_EQ(loop.stagings, row.stagings);
        EXPECT_EQ(model.state(), AppUpdateState::ready(u"2.0"_s));
    }
}

TEST(AppUpdateModel, InstallsOnlyOnceTheApplicationIsQuiet)
{
    // Unasked: 300 s after the application went quiet, and only while its user is elsewhere.
    Loop loop;
    AppUpdateModel& model = loop.started();
    loop.host.idle = false;
    loop.run(10);
    ASSERT_EQ(model.state(), AppUpdateState::ready(u"2.0"_s));
    // Busy time does not count towards the 300 s: after 600 busy seconds the wait starts only when
    // the host turns idle.
    loop.run(600);
    EXPECT_TRUE(loop.handedOver.isEmpty());
    loop.host.idle = true;
    loop.run(305);
    EXPECT_TRUE(loop.handedOver.isEmpty()) << "the user is at work in Ferrow";
    // The application is still active, yet 120 s without input count as its user being elsewhere.
    // The 300 s have already passed, so the next second installs.
    loop.sense->sinceInput = 120;
    loop.run(1);
    EXPECT_EQ(loop.handedOver, QStringList{u"2.0"_s});
    EXPECT_EQ(loop.host.quits, 1);
    EXPECT_EQ(model.state(), AppUpdateState::installing(u"2.0"_s));

    // Asked: 3 s after everything went quiet.
    Loop asked;
    AppUpdateModel& waiting = asked.started();
    asked.host.idle = false;
    asked.run(10);
    waiting.updateOnRequest();
    EXPECT_EQ(waiting.banner(), (AppUpdateBanner{AppUpdateBanner::Kind::updateWhenIdle, u"2.0"_s}));
    waiting.updateOnRequest();
    EXPECT_EQ(waiting.banner(), (AppUpdateBanner{AppUpdateBanner::Kind::updateNow, u"2.0"_s}))
        << "a second press takes the request back";
    // The third press puts the request back in force. The 20 busy seconds that follow do not use
    // up the 3 s wait: 2 s after the host turns idle nothing has happened, 4 s after it the
    // hand-over is done.
    waiting.updateOnRequest();
    asked.run(20);
    asked.host.idle = true;
    asked.run(2);
    EXPECT_TRUE(asked.handedOver.isEmpty());
    asked.run(2);
    EXPECT_EQ(asked.handedOver, QStringList{u"2.0"_s});

    // With the application idle the request installs at once.
    Loop now;
    AppUpdateModel& atOnce = now.started();
    now.run(10);
    // No clock step follows, so the hand-over has to happen within this call.
    atOnce.updateOnRequest();
    EXPECT_EQ(now.handedOver, QStringList{u"2.0"_s});
}

TEST(AppUpdateModel, AHandOverThatFindsTheApplicationBusyStaysAndWaits)
{
    Loop loop;
    AppUpdateModel& model = loop.started();
    loop.run(10);
    // The hand-over itself succeeds, but the host is asked once more before quitting and now says
    // no. The model then has to undo the step: no quit, back to ready with the request kept, and
    // the tried note removed so that the version does not count as failed.
    loop.host.idleForHandOver = false;
    // Stands in for the note a real hand-over leaves, which the scripted one does not write.
    loop.folders.setTried(*AppVersion::from(u"2.0"_s));
    model.updateOnRequest();
    EXPECT_EQ(loop.host.quits, 0);
    EXPECT_EQ(model.state(), AppUpdateState::ready(u"2.0"_s));
    EXPECT_TRUE(model.installWhenIdle());
    EXPECT_FALSE(loop.folders.tried());
    loop.host.idleForHandOver = true;
    // 34 s is far beyond the 3 s of an ordinary request, and still no second hand-over comes; it
    // follows at second 35 or 36. Only that one leads to a quit.
    loop.run(34);
    EXPECT_EQ(loop.handedOver.size(), 1) << "the new copy may still be waiting for this one";
    loop.run(2);
    EXPECT_EQ(loop.handedOver.size(), 2);
    EXPECT_EQ(loop.host.quits, 1);
}

TEST(AppUpdateModel, AFailedOrRefusedHandOverIsToldAndCheckNowTriesAgain)
{
    for (const auto& [answer, state] :
         {std::pair{AppHandOver::Result::failed(u"it would not start"_s), AppUpdateState::failed(u"2.0"_s)},
          std::pair{AppHandOver::Result::refused(u"what started is not ours"_s),
                    AppUpdateState::refused()}}) {
        Loop loop;
        loop.handOverAnswer = answer;
        AppUpdateModel& model = loop.started();
        loop.run(10);
        model.restartNow();
        EXPECT_EQ(model.state(), state);
        EXPECT_EQ(loop.host.quits, 0);
    }

    // The version that did not stay is put aside on every check until Check now.
    Loop loop;
    loop.folders.setTried(*AppVersion::from(u"2.0"_s));
    AppUpdateModel& model = loop.started();
    // Spans the first check at 10 s and the next one 1800 s later, so the version stays put aside
    // on a repeated check too.
    loop.run(10 + 1800);
    EXPECT_EQ(model.state(), AppUpdateState::failed(u"2.0"_s));
    EXPECT_EQ(loop.stagings, 0);
    model.checkNow();
    EXPECT_EQ(model.state(), AppUpdateState::ready(u"2.0"_s));
    EXPECT_EQ(loop.stagings, 1);
}

TEST(AppUpdateModel, TheSwitchStopsAndRestartsTheLoopAndEachChangeIsJournalled)
{
    // Set up before the model starts, so that the first change to checking is captured as well.
    FerrowTest::JournalCapture journal;
    Loop loop({u"1.0"_s});
    AppUpdateModel& model = loop.started();
    loop.run(10);
    loop.host.on = false;
    model.switchChanged();
    EXPECT_EQ(model.state(), AppUpdateState::switchedOff());
    EXPECT_EQ(model.line(), u"Automatic updates are off."_s);
    // While switched off, even an explicit check asks no mirror, and 4000 s would otherwise have
    // covered two more checks.
    model.checkNow();
    loop.run(4000);
    EXPECT_EQ(loop.asked.size(), 1);

    loop.host.on = true;
    model.switchChanged();
    // Switching on starts afresh: the earlier check time is dropped and the 10 s wait runs again.
    EXPECT_EQ(model.state(), AppUpdateState::idle());
    loop.run(9);
    EXPECT_EQ(loop.asked.size(), 1);
    loop.run(1);
    EXPECT_EQ(loop.asked.size(), 2);

    QStringList changes;
    for (const JournalEvent& event : journal.named(u"update.app"_s)) {
        QStringList fields;
        for (const JournalField& field : event.fields)
            fields << field.key + u'=' + field.value.text();
        changes << fields.join(u',');
    }
    // Two changes for each of the two checks and one for each turn of the switch. The 4000 s spent
    // switched off and the refused check add nothing.
    EXPECT_EQ(
        changes,
        (QStringList{u"state=checking,from=idle,version=1.0"_s, u"state=idle,from=checking,version=1.0"_s,
                     u"state=off,from=idle,version=1.0"_s, u"state=idle,from=off,version=1.0"_s,
                     u"state=checking,from=idle,version=1.0"_s, u"state=idle,from=checking,version=1.0"_s}));
}

// The running version equals the tried one, so the update took hold; with an older copy running,
// the same note would mean a failed start. begin() is never called, so the constructor does the
// clearing.
TEST(AppUpdateModel, ALaunchAfterAHandOverClearsWhatItLeft)
{
    Loop loop({u"2.0"_s}, u"2.0"_s);
    loop.folders.setTried(*AppVersion::from(u"2.0"_s));
    writeInstall(loop.folders.stagedApp(loop.parts.config), u"2.0"_s);
    QDir().mkpath(loop.folders.work());
    AppUpdateModel& model = loop.make();
    EXPECT_EQ(model.state(), AppUpdateState::idle());
    EXPECT_FALSE(loop.folders.tried());
    EXPECT_FALSE(QFileInfo::exists(loop.folders.stage()));
    EXPECT_FALSE(QFileInfo::exists(loop.folders.work()));
    EXPECT_TRUE(loop.log().contains(u"running as version 2.0: the update is in place"_s));
}
