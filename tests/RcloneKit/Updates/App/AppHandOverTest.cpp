/*
 * Plays the change from an installed copy to a staged newer one with real folders and processes in
 * a temporary directory, where shell scripts stand in for the app. Each case lays out a
 * HandOverPlace and then calls start, the old copy's half, finish, the new copy's half, or
 * recover, which mends a swap that was cut off. The outcome is read from the returned result, the
 * hand-over's log, the version found in each folder and ran.txt, where the scripts note their
 * runs. The order of the setup matters: a staged copy is marked after its files are written, and a
 * case that wants a spoiled copy changes it after the mark.
 */
#include "RcloneKit/Updates/App/AppHandOver.h"

#include "support/QStringPrinter.h"
#include "support/RunTask.h"
#include "support/StagedCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;
using Result = AppHandOver::Result;

namespace RcloneKit::AppHandOver {
// GoogleTest finds this through the namespace of its argument, so it has to stand in
// AppHandOver's; elsewhere a failed comparison would print raw bytes instead of, say, failed("it
// would not start").
void PrintTo(const Result& result, std::ostream* out)
{
    // Indexed by the kind's number, so the words must keep the enum's order, and a kind added
    // without a word here would read past the end.
    static const char* kinds[] = {"handedOver", "refused", "failed"};
    *out << kinds[int(result.kind)] << "(\"" << result.why.toStdString() << "\")";
}
} // namespace RcloneKit::AppHandOver

namespace {

// The parsed version is dereferenced unchecked, so pass only text that is known to parse.
AppVersion version(const QString& text)
{
    return *AppVersion::from(text);
}

// Two install folders side by side, the running "Ferrow" and a staged copy, each with a bin/ferrow
// script that writes "<its version> <its arguments> <its pid>" to ran.txt and then does what the case
// asks of each switch.
class HandOverPlace {
public:
    HandOverPlace()
        : root(dir.path()), install(root + u"/Ferrow"_s), folders(root + u"/home"_s, root + u"/spool"_s)
    {}

    // Calling this again for the same folder overwrites both files, which is how a case changes a
    // copy that is already marked. The last three texts are shell code, each run for its own
    // switch.
    void makeInstall(const QString& at, const QString& versionText, const QString& afterUpdate = u"exit 0"_s,
                     const QString& selfcheck = {}, const QString& finishUpdate = u"exit 0"_s)
    {
        QDir().mkpath(at + u"/bin"_s);
        QFile info(at + u"/app-info.json"_s);
        info.open(QIODevice::WriteOnly);
        info.write(uR"({"identifier":"halvane.ferrow","executable":"ferrow","version":")"_s.toUtf8() +
                   versionText.toUtf8() + "\"}");
        info.close();
        // An empty text stands for a check that passes: for version 2.0 the script answers "ok
        // 2.0".
        const QString check = selfcheck.isEmpty() ? u"echo ok "_s + versionText : selfcheck;
        // A run with a switch leaves a line like "2.0 --after-update --update-testrun 4711". The
        // branch is chosen by the first argument, so a copy started without one of the three
        // switches writes its line and ends with 0. The line is written before the branch runs, so
        // a script that kills itself is still on record.
        const QString script = u"#!/bin/sh\necho \""_s + versionText + u" $* $$\" >> '"_s + ranLog() +
                               u"'\ncase \"$1\" in\n--update-selfcheck) "_s + check +
                               u" ;;\n--finish-update) "_s + finishUpdate + u" ;;\n--after-update) "_s +
                               afterUpdate + u" ;;\nesac\n"_s;
        QFile program(at + u"/bin/ferrow"_s);
        program.open(QIODevice::WriteOnly);
        program.write(script.toUtf8());
        // The script needs the execute right to be started at all, and the group and others get
        // nothing: a copy they may write is refused.
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Worked out from the current config at each call, so a case that changes config has to do so
    // before it stages.
    QString staged() const { return folders.stagedApp(config); }
    void stage(const QString& versionText, const QString& afterUpdate = u"exit 0"_s,
               const QString& selfcheck = {}, const QString& finishUpdate = u"exit 0"_s)
    {
        // The files come first and the mark second, since a copy that differs from what was marked
        // is refused as changed after it was checked.
        makeInstall(staged(), versionText, afterUpdate, selfcheck, finishUpdate);
        FerrowTest::markStaged(folders, config, versionText);
    }

    QString ranLog() const { return root + u"/ran.txt"_s; }
    // One entry for each script run. No file yet gives an empty list, which the cases read as
    // "nothing was started".
    QStringList ran() const
    {
        QFile file(ranLog());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    QString log() const
    {
        QFile file(folders.logFile());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    // Gives nothing when no install is recognised at the path, so one comparison catches a missing
    // copy as well as a wrong version.
    std::optional<QString> versionAt(const QString& at) const
    {
        const auto found = AppHandOver::installVersion(at);
        return found ? std::optional(found->text()) : std::nullopt;
    }

    // Members are built in this order, whatever the constructor's list says: root reads dir, and
    // install and folders read root. Being first, dir is also destroyed last and takes the whole
    // tree with it.
    QTemporaryDir dir;
    QString root;
    QString install;
    AppUpdateConfig config;
    AppUpdateFolders folders;
};

// A number no process can have: past the largest the kernel hands out.
constexpr qint64 kEndedPid = 2'147'483'647;

} // namespace

TEST(AppHandOver, FinishPutsTheNewCopyInPlaceOrTheOldOneBack)
{
    // Which process number finish is given: one that no process has, or that of a sleep that is
    // still running.
    enum class Old { ended, runsOn };
    const struct {
        const char* what;
        QString newVersion;
        QString afterUpdate;
        Old old;
        bool outsideStage;
        bool previousBlocked;
        int status;
        QString note;
        // The version in the install's place afterwards, and whether the old copy was started again.
        QString inPlace;
        // A failure does not always start the old copy again. While the old process still runs, a
        // second one would end up beside it, and a copy from outside the stage starts nothing.
        bool oldRelaunched;
        bool newLaunched;
    } rows[] = {
        {"stays running", u"2.0"_s, u"echo $$ > '%1/pid'; exec sleep 300"_s, Old::ended, false, false, 0,
         u"finish: version 2.0 is running"_s, u"2.0"_s, false, true},
        {"quit by its user", u"2.0"_s, u"exit 0"_s, Old::ended, false, false, 0,
         u"finish: version 2.0 was quit by its user: it stays"_s, u"2.0"_s, false, true},
        {"fails after launch", u"2.0"_s, u"exit 3"_s, Old::ended, false, false, 1,
         u"finish: version 2.0 did not stay running: the old one is put back"_s, u"1.0"_s, true, true},
        {"killed after launch", u"2.0"_s, u"kill -KILL $$"_s, Old::ended, false, false, 1,
         u"finish: version 2.0 did not stay running: the old one is put back"_s, u"1.0"_s, true, true},
        {"same version", u"1.0"_s, u"exit 0"_s, Old::ended, false, false, 1,
         u"finish: not newer (1.0 against 1.0): nothing done"_s, u"1.0"_s, true, false},
        {"older version", u"0.9"_s, u"exit 0"_s, Old::ended, false, false, 1,
         u"finish: not newer (0.9 against 1.0): nothing done"_s, u"1.0"_s, true, false},
        {"not the staged copy", u"2.0"_s, u"exit 0"_s, Old::ended, true, false, 1,
         u"finish: this is not the copy an app unpacked for it: nothing done"_s, u"1.0"_s, false, false},
        {"old process never ends", u"2.0"_s, u"exit 0"_s, Old::runsOn, false, false, 1,
         u"finish: the old app is still running: nothing done"_s, u"1.0"_s, false, false},
        {"old copy cannot be moved", u"2.0"_s, u"exit 0"_s, Old::ended, false, true, 1,
         u"finish: the old app could not be moved: Not a directory"_s, u"1.0"_s, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        HandOverPlace place;
        place.makeInstall(place.install, u"1.0"_s);
        // The first row's script writes its number to the file "pid" under root and then uses
        // exec, which keeps that number, so it names the sleep that the end of the loop has to
        // kill.
        place.stage(row.newVersion, QString(row.afterUpdate).replace(u"%1"_s, place.root));
        QString thisApp = place.staged();
        // The real staged copy stays where it is. The second one has the same version and differs
        // in where it lies, so the place alone must be enough to refuse it.
        if (row.outsideStage) {
            thisApp = place.root + u"/by-hand/Ferrow"_s;
            place.makeInstall(thisApp, row.newVersion);
        }
        // A plain file where the folder for the old copy belongs makes the move fail with "Not a
        // directory". Unlike withdrawn rights, this also stops the superuser, so the row holds
        // whoever runs the tests.
        if (row.previousBlocked) {
            QDir().mkpath(place.folders.spool());
            QFile blocker(place.folders.previous());
            blocker.open(QIODevice::WriteOnly);
        }
        QProcess oldProcess;
        qint64 oldPid = kEndedPid;
        if (row.old == Old::runsOn) {
            oldProcess.start(u"sleep"_s, {u"300"_s});
            // The process number is 0 until the start has gone through, so it is read after this
            // wait.
            ASSERT_TRUE(oldProcess.waitForStarted());
            oldPid = oldProcess.processId();
        }

        // Both times are cut to 300 ms to keep the rows quick, while the sleeps last 300 seconds
        // and so outlive them by far. The list at the end is handed on to whichever copy finish
        // starts.
        const int status = AppHandOver::finish(place.install, oldPid, thisApp, place.config, place.folders,
                                               {300ms, 300ms}, {u"--update-testrun"_s});
        EXPECT_EQ(status, row.status);
        EXPECT_TRUE(place.log().contains(row.note)) << place.log().toStdString();
        EXPECT_EQ(place.versionAt(place.install), row.inPlace);
        // Holds for the rows that put the old copy back as well: the new copy that was taken out
        // again must not be left lying there.
        EXPECT_FALSE(QFileInfo::exists(place.folders.failed()));
        const bool movedIn = status == 0;
        // The staged copy leaves "stage" exactly when it was moved in and started.
        EXPECT_EQ(QFileInfo::exists(place.staged()), !row.newLaunched);
        if (movedIn) {
            EXPECT_EQ(place.versionAt(place.folders.previous() + u"/Ferrow"_s), u"1.0"_s);
        }
        // The relaunched script may write its line after finish has returned, so the log is polled
        // for up to 20 seconds. The new copy's line is looked for at once, since finish has
        // watched that process by then.
        if (row.oldRelaunched) {
            // The old copy is started on its own, with only the arguments passed on.
            QTRY_VERIFY_WITH_TIMEOUT(place.ran().filter(u"1.0 --update-testrun "_s).size() == 1, 20000);
        }
        if (row.newLaunched) {
            EXPECT_EQ(place.ran().filter(row.newVersion + u" --after-update --update-testrun "_s).size(), 1);
        } else {
            EXPECT_TRUE(place.ran().filter(u"--after-update"_s).isEmpty());
        }
        // Both are true just where the new copy was started and then taken out again, and its
        // version must then be on record as tried.
        if (row.oldRelaunched && row.newLaunched) {
            EXPECT_EQ(place.folders.tried()->text(), row.newVersion);
        }
        // Only the row that stays running writes this file. Its sleep was started by finish and
        // not by this test, so it would live on for minutes if it were not killed here.
        QFile pid(place.root + u"/pid"_s);
        if (pid.open(QIODevice::ReadOnly))
            ::kill(pid_t(pid.readAll().trimmed().toLongLong()), SIGKILL);
        if (oldProcess.state() == QProcess::Running) {
            oldProcess.kill();
            oldProcess.waitForFinished();
        }
    }
}

TEST(AppHandOver, AnInstallNameOtherThanTheAppNameIsWhereTheNewCopyLands)
{
    HandOverPlace place;
    // Set before staging, because the paths and the mark are worked out from config.
    place.config.installName = u"Ferrow Desktop"_s;
    place.makeInstall(place.install, u"1.0"_s);
    place.stage(u"2.0"_s);
    EXPECT_EQ(AppHandOver::finish(place.install, kEndedPid, place.staged(), place.config, place.folders,
                                  {300ms, 300ms}),
              0);
    EXPECT_TRUE(place.log().contains(u"finish: it is put in place as Ferrow Desktop"_s));
    EXPECT_EQ(place.versionAt(place.root + u"/Ferrow Desktop"_s), u"2.0"_s);
    // The new copy lands beside the old folder rather than in its place, so the old one must be
    // moved away on purpose or two installs would remain. In "previous" it keeps its own name,
    // Ferrow.
    EXPECT_FALSE(QFileInfo::exists(place.install));
    EXPECT_EQ(place.versionAt(place.folders.previous() + u"/Ferrow"_s), u"1.0"_s);
}

TEST(AppHandOver, StartRefusesOrFailsWithoutLeavingItsCopyRunning)
{
    // The self-check has to pass twice over: "ok 1.9" with status 0 fails for its version, and "ok
    // 2.0" with status 1 fails for its status. Both leave the staged copy in place, whereas the
    // copy that names another version than its mark is removed.
    const struct {
        const char* what;
        QString saysVersion;
        QString selfcheck;
        QString finishUpdate;
        Result result;
        QString note;
        bool stageKept;
    } rows[] = {
        {"tampered after staging",
         u"2.1"_s,
         {},
         u"exit 0"_s,
         Result::refused(u"it says version 2.1, not 2.0"_s),
         u"the unpacked version 2.0 is refused: it says version 2.1, not 2.0"_s,
         false},
        {"answers another version", u"2.0"_s, u"echo ok 1.9"_s, u"exit 0"_s,
         Result::failed(u"it would not start"_s), u"version 2.0 would not start"_s, true},
        {"self-check fails", u"2.0"_s, u"echo ok 2.0; exit 1"_s, u"exit 0"_s,
         Result::failed(u"it would not start"_s), u"version 2.0 would not start"_s, true},
        // A script runs as its shell: what runs is not the staged program's bytes.
        {"is not the program that was staged",
         u"2.0"_s,
         {},
         u"exec sleep 300"_s,
         Result::refused(u"what started is not ours"_s),
         u"what was started to take over is not our signed app: it is stopped"_s,
         true},
        {"exits at once",
         u"2.0"_s,
         {},
         u"exit 0"_s,
         Result::refused(u"what started is not ours"_s),
         u"what was started to take over is not our signed app: it is stopped"_s,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        HandOverPlace place;
        place.makeInstall(place.install, u"1.0"_s);
        place.makeInstall(place.staged(), u"2.0"_s, u"exit 0"_s, row.selfcheck, row.finishUpdate);
        FerrowTest::markStaged(place.folders, place.config, u"2.0"_s);
        // Written over after the mark was made, so the mark still says 2.0 while the copy itself
        // says 2.1.
        if (row.saysVersion != u"2.0"_s)
            place.makeInstall(place.staged(), row.saysVersion, u"exit 0"_s, row.selfcheck, row.finishUpdate);

        EXPECT_EQ(runTask(AppHandOver::start(version(u"2.0"_s), place.install, place.config, place.folders,
                                             {u"--update-testrun"_s})),
                  row.result);
        EXPECT_TRUE(place.log().contains(row.note)) << place.log().toStdString();
        // The version goes on record as tried in each of these rows, whether the copy was refused
        // or failed to start.
        EXPECT_EQ(place.folders.tried()->text(), u"2.0"_s);
        EXPECT_EQ(QFileInfo::exists(place.staged()), row.stageKept);
        EXPECT_EQ(place.versionAt(place.install), u"1.0"_s);
        // Empty where the hand-over stopped before the take-over, or where the script was stopped
        // before it wrote its line; the loop then has nothing to check.
        const QStringList takeOvers = place.ran().filter(u" --finish-update "_s);
        for (const QString& line : takeOvers) {
            // "<version> --finish-update <install> <pid> --update-testrun <its pid>"
            EXPECT_TRUE(line.contains(u" --finish-update "_s + place.install + u' ' +
                                      QString::number(QCoreApplication::applicationPid()) +
                                      u" --update-testrun "_s));
            // The last word of the line is the script's own number, and counting from the end
            // keeps this right even if the install path holds spaces. With "exec sleep 300" the
            // sleep has that same number, so this proves that the process was really stopped. It
            // is polled because a killed process may take a moment to go.
            QTRY_VERIFY(AppHandOver::hasEnded(line.section(u' ', -1).toLongLong()));
        }
    }
}

TEST(AppHandOver, NothingOfAStagedCopyRunsUnlessItIsWhatWasCheckedAndOnlyOursToChange)
{
    const struct {
        const char* what;
        // Returns nothing, as the ASSERT macros inside need. A failed one leaves just this
        // function, and the case itself goes on.
        std::function<void(HandOverPlace&)> spoil;
        // Checked twice: as the reason in start's result and, after "finish: refused: ", in the
        // log of the new copy's half.
        QString why;
        // Only the superuser can give a file away.
        bool asSuperuser = false;
    } rows[] = {
        {"its program was replaced after the check",
         [](HandOverPlace& place) {
             // The added line comes after the script's last branch, and the default self-check
             // falls through to it. Running even that check would therefore leave the file
             // "ran-anyway" behind.
             QFile program(place.staged() + u"/bin/ferrow"_s);
             ASSERT_TRUE(program.open(QIODevice::Append));
             program.write("touch '" + QFile::encodeName(place.root) + "/ran-anyway'\n");
         },
         u"it was changed after it was checked"_s},
        {"a file was added beside it",
         [](HandOverPlace& place) {
             // An empty file is enough: the check has to cover which files there are, not just the
             // contents of those it knew.
             QFile extra(place.staged() + u"/lib/libextra.so"_s);
             QDir().mkpath(place.staged() + u"/lib"_s);
             ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
         },
         u"it was changed after it was checked"_s},
        {"its mark names only a version",
         [](HandOverPlace& place) {
             // The version in the mark is the right one, so this shows that a matching version
             // alone does not let a copy run.
             QFile ready(place.folders.stage() + u"/ready.json"_s);
             ASSERT_TRUE(ready.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ready.write(R"({"version":"2.0"})");
         },
         u"it is not the version that was staged"_s},
        {"the stage may be written by others",
         [](HandOverPlace& place) {
             // Qt's permission bits read as four hex digits, for owner, user, group and others. So
             // 0x7777 lets everyone write, while 0x7770 in the rows below stops at the group,
             // which must be refused just the same.
             QFile::setPermissions(place.folders.stage(), QFile::Permissions(0x7777));
         },
         u"its folder may be written by others"_s},
        {"the spool may be written by its group",
         [](HandOverPlace& place) {
             QFile::setPermissions(place.folders.spool(), QFile::Permissions(0x7770));
         },
         u"its folder may be written by others"_s},
        // Anyone who may write a folder of the copy can swap its program between the hash and the start.
        {"a folder of the copy may be written by anyone",
         [](HandOverPlace& place) {
             QFile::setPermissions(place.staged() + u"/bin"_s, QFile::Permissions(0x7777));
         },
         u"something in it may be written by others"_s},
        {"the copy's own folder may be written by its group",
         [](HandOverPlace& place) { QFile::setPermissions(place.staged(), QFile::Permissions(0x7770)); },
         u"something in it may be written by others"_s},
        {"a file of the copy may be written by its group",
         [](HandOverPlace& place) {
             // No folder's rights are touched here, so the check has to look at single files as
             // well.
             QFile::setPermissions(place.staged() + u"/app-info.json"_s, QFile::Permissions(0x6660));
         },
         u"something in it may be written by others"_s},
        {"a file of the copy belongs to another user",
         [](HandOverPlace& place) {
             // Any user number but the one running the test would do. Giving a file away needs the
             // superuser, hence the flag at the end of this row.
             ASSERT_EQ(::lchown(QFile::encodeName(place.staged() + u"/bin/ferrow"_s).constData(), 4242, 4242),
                       0);
         },
         u"something in it belongs to another user"_s, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Without those rights the row is passed over, not failed, so an ordinary run does not
        // cover it.
        if (row.asSuperuser && ::geteuid() != 0)
            continue;
        HandOverPlace place;
        place.makeInstall(place.install, u"1.0"_s);
        place.stage(u"2.0"_s);
        // Comes after stage, so the mark still describes the unspoiled copy.
        row.spoil(place);

        EXPECT_EQ(
            runTask(AppHandOver::start(version(u"2.0"_s), place.install, place.config, place.folders, {})),
            Result::refused(row.why));
        // Not even the self-check may have run: the refusal has to come before the first start of
        // anything in the copy.
        EXPECT_TRUE(place.ran().isEmpty()) << place.ran().join(u'\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(place.root + u"/ran-anyway"_s));
        EXPECT_EQ(place.versionAt(place.install), u"1.0"_s);
        // What others may change is neither used nor emptied: emptying it would walk their folders.
        const bool othersMayChangeIt =
            row.why.startsWith(u"its folder"_s) || row.why.startsWith(u"something in it"_s);
        // The copy that belongs to another user has a reason starting with "something in it", so
        // it is kept too. The stage is emptied for the two changed copies and the one with the
        // poor mark.
        EXPECT_EQ(QFileInfo::exists(place.staged()), othersMayChangeIt);
        // The new copy checks again before it moves anything.
        if (QFileInfo::exists(place.staged())) {
            EXPECT_EQ(AppHandOver::finish(place.install, kEndedPid, place.staged(), place.config,
                                          place.folders, {300ms, 300ms}),
                      1);
        }
        EXPECT_EQ(place.versionAt(place.install), u"1.0"_s);
        EXPECT_TRUE(place.ran().filter(u"--after-update"_s).isEmpty());

        // The same copy spoiled after the old half handed over: the new half refuses it on its own.
        HandOverPlace late;
        // A fresh place is needed because start has already removed the copy in some rows, and
        // finish would then have nothing to refuse.
        late.makeInstall(late.install, u"1.0"_s);
        late.stage(u"2.0"_s);
        row.spoil(late);
        EXPECT_EQ(AppHandOver::finish(late.install, kEndedPid, late.staged(), late.config, late.folders,
                                      {300ms, 300ms}),
                  1);
        EXPECT_EQ(late.versionAt(late.install), u"1.0"_s);
        EXPECT_TRUE(late.ran().filter(u"--after-update"_s).isEmpty());
        EXPECT_TRUE(late.log().contains(u"finish: refused: "_s + row.why)) << late.log().toStdString();
    }
}

TEST(AppHandOver, ASwapKilledHalfwayIsMendedAtTheNextStart)
{
    // What a process killed between the two renames of a file system that cannot swap in one step
    // leaves: the install folder gone, the old copy kept, the swap on record.
    HandOverPlace place;
    place.makeInstall(place.install, u"1.0"_s);
    place.stage(u"2.0"_s);
    const QString kept = place.folders.previous() + u"/Ferrow"_s;
    // A rename creates no parent folders, so "previous" has to exist before the install is moved
    // into it.
    AppUpdateFolders::make(place.folders.previous());
    // The record names where the copy belongs and then where it lies. It is written before the
    // rename, since a process killed right after the move could no longer leave word of it.
    ASSERT_TRUE(place.folders.markSwap({place.install, kept}));
    ASSERT_TRUE(QFile::rename(place.install, kept));

    AppHandOver::recover(place.config, place.folders);
    EXPECT_EQ(place.versionAt(place.install), u"1.0"_s);
    // The copy must be moved back, not duplicated, and its record cleared along with it.
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_FALSE(place.folders.swap());
    EXPECT_TRUE(place.log().contains(u"a swap was cut off: the copy in "_s + kept + u" is back in "_s +
                                     place.install));

    // A record whose install stands is only cleared; one whose copy is not ours moves nothing.
    ASSERT_TRUE(place.folders.markSwap({place.install, kept}));
    AppHandOver::recover(place.config, place.folders);
    EXPECT_FALSE(place.folders.swap());
    const QString elsewhere = place.root + u"/Other"_s;
    // An empty folder that nothing marks as the app. Its target is missing just as the install was
    // in the first part, so a missing target alone must not be reason enough to move something
    // there.
    QDir().mkpath(place.root + u"/loose"_s);
    ASSERT_TRUE(place.folders.markSwap({elsewhere, place.root + u"/loose"_s}));
    AppHandOver::recover(place.config, place.folders);
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(place.root + u"/loose"_s));
}

TEST(AppHandOver, AFinishedSwapLeavesNoRecordAndTheOldCopyInPrevious)
{
    // The two ways a swap can finish: a new copy that ends with 0 stays, one that ends with 3 is
    // taken out again.
    for (const QString& afterUpdate : {u"exit 0"_s, u"exit 3"_s}) {
        SCOPED_TRACE(afterUpdate.toStdString());
        HandOverPlace place;
        place.makeInstall(place.install, u"1.0"_s);
        place.stage(u"2.0"_s, afterUpdate);
        const int status = AppHandOver::finish(place.install, kEndedPid, place.staged(), place.config,
                                               place.folders, {300ms, 300ms});
        EXPECT_EQ(status, afterUpdate == u"exit 0"_s ? 0 : 1);
        // Expected for both endings, as the new copy is in place before its end is judged. This
        // needs a temporary directory on a file system that can exchange two folders in one step.
        EXPECT_TRUE(place.log().contains(u"finish: the new app took the old one's place in one step"_s))
            << place.log().toStdString();
        EXPECT_FALSE(place.folders.swap());
        EXPECT_EQ(place.versionAt(place.install), status == 0 ? u"2.0"_s : u"1.0"_s);
        // After a put-back "previous" holds no copy any more, because the old one went back to its
        // place instead of being copied there.
        EXPECT_EQ(place.versionAt(place.folders.previous() + u"/Ferrow"_s),
                  status == 0 ? std::optional(u"1.0"_s) : std::nullopt);
    }
}
