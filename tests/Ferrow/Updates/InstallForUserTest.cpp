// The offer to install a portable copy for this user: which copies it is made to, what each answer
// leads to and writes to the journal, the launch offer's wait, and the relaunch script.

#include "Ferrow/Updates/InstallForUser.h"
#include "Ferrow/Updates/AppUpdateModel.h"
#include "Ferrow/Window/WindowFixture.h"
#include "RcloneKit/Async/ManualClock.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

struct Host final : AppUpdateHost {
    bool idle = true;
    int quits = 0;
    bool keepsFerrowUpdated() const override { return true; }
    bool isIdleForAppUpdate() const override { return idle; }
    bool isIdleForOwnHandOver() const override { return idle; }
    void quitForHandOver() override { ++quits; }
};

// Makes the parent folders first, since opening a QFile for writing does not. An existing file is
// truncated, which lets a row rewrite a package's app-info.json in place.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Lays out a package folder as app-info.json and an executable bin/ferrow. With version 1.4 the
// first reads {"identifier":"halvane.ferrow","executable":"ferrow","version":"1.4"}; another
// identifier turns the same folder into another program's.
void install(const QString& folder, const QString& version, const char* identifier = "halvane.ferrow")
{
    write(folder + u"/app-info.json"_s, R"({"identifier":")" + QByteArray(identifier) +
                                            R"(","executable":"ferrow","version":")" + version.toUtf8() +
                                            "\"}");
    write(folder + u"/bin/ferrow"_s, "#!/bin/sh\n");
    QFile(folder + u"/bin/ferrow"_s).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A throw-away home with a portable copy of version 1.4 in its Download folder, the user's answers, and
// a disk whose Trash is a folder of the test's.
struct Stand {
    // Declared first because the paths below are built from it in declaration order. It is also
    // destroyed last, so the folder outlives the offer.
    QTemporaryDir dir;
    Host host;
    QString home = dir.filePath(u"home"_s);
    QString running = home + u"/Downloads/Ferrow"_s;
    QString target = home + u"/.local/opt/Ferrow"_s;
    InstallForUser::Answer answer = InstallForUser::Answer::install;
    int asked = 0;
    QStringList told;
    QStringList revealed;
    QList<QStringList> started;
    QStringList trashed;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<InstallForUser> offer;

    Stand()
    {
        install(running, u"1.4"_s);
        offer = std::make_unique<InstallForUser>(host, parts());
    }
    // The lambdas below hold this Stand by address, so it must stay in place for as long as an
    // offer made from these parts lives.
    InstallForUser::Parts parts()
    {
        InstallForUser::Parts p;
        p.running = running;
        p.version = u"1.4"_s;
        p.home = home;
        p.dataHome = home + u"/.local/share"_s;
        p.downloads = home + u"/Downloads"_s;
        // Notes the path, deletes the folder for good and reports no error with nullopt, so
        // nothing lands in the real Trash and a test can read the order in which folders were
        // thrown away.
        p.files = AppRelocation::Files::onDisk([this](const QString& path) -> AppRelocation::Files::Error {
            trashed.append(path);
            QDir(path).removeRecursively();
            return std::nullopt;
        });
        p.clock = clock;
        p.ask = [this] {
            ++asked;
            return answer;
        };
        p.tell = [this](const QString& text) { told.append(text); };
        p.reveal = [this](const QString& path) { revealed.append(path); };
        p.start = [this](const QString& program, const QStringList& arguments) -> std::optional<qint64> {
            started.append(QStringList{program} + arguments);
            return 4242;
        };
        p.pid = 77;
        p.appId = u"org.ferrow.Ferrow"_s;
        return p;
    }
    // Builds the offer anew from the standard parts after change has edited them. A path changed
    // here changes only the offer: stand.running still names the copy in the Download folder.
    void remake(const std::function<void(InstallForUser::Parts&)>& change)
    {
        InstallForUser::Parts p = parts();
        change(p);
        offer = std::make_unique<InstallForUser>(host, std::move(p));
    }
};

// Flattens each event to one line, so that a row can state what it expects as text: full name, a
// space, then key=value pairs in field order. Booleans are spelled out as true or false; other
// kinds go through text().
QStringList words(const QList<JournalEvent>& events)
{
    QStringList out;
    for (const JournalEvent& event : events) {
        QStringList fields;
        for (const JournalField& field : event.fields)
            fields.append(field.key + u'=' +
                          (field.value.kind() == JournalValue::Kind::boolean
                               ? (field.value.toBool() ? u"true"_s : u"false"_s)
                               : field.value.text()));
        out.append(event.full() + u' ' + fields.join(u' '));
    }
    return out;
}

TEST(InstallForUser, IsOfferedOnlyToAPortableCopyOfItsOwn)
{
    struct Row {
        const char* rule;
        std::function<void(Stand&, InstallForUser::Parts&)> change;
        // Facts at all, and whether they say the copy may stay.
        bool facts;
        bool canStay;
        // The started copy may go to the Trash.
        bool trashable = true;
    };
    const std::vector<Row> rows = {
        {"an unpacked package in the Download folder", [](Stand&, InstallForUser::Parts&) {}, true, false},
        {"one in a temporary folder",
         [](Stand& s, InstallForUser::Parts& p) {
             p.downloads = s.home + u"/Elsewhere"_s;
             p.running = s.dir.filePath(u"tmp/Ferrow"_s);
             install(p.running, u"1.4"_s);
             p.temporary = {s.dir.filePath(u"tmp"_s)};
         },
         true, false},
        {"one the user keeps in a folder of their own updates itself there",
         [](Stand& s, InstallForUser::Parts& p) {
             p.running = s.home + u"/Programs/Ferrow"_s;
             install(p.running, u"1.4"_s);
         },
         true, true},
        {"a package spilled into the Download folder itself, which never goes to the Trash",
         [](Stand& s, InstallForUser::Parts& p) {
             // Here the install folder and the Download folder are one. Trashing it would take
             // along whatever else was downloaded, so the facts are still given but
             // originalWritable must be false.
             p.running = s.home + u"/Downloads"_s;
             install(p.running, u"1.4"_s);
         },
         true, false, false},
        {"a build tree",
         [](Stand& s, InstallForUser::Parts&) {
             // The package stays complete, so this one extra file has to be enough to withhold the
             // facts.
             write(s.running + u"/CMakeCache.txt"_s, "CMAKE_BUILD_TYPE");
         },
         false, false},
        {"another program's folder",
         [](Stand& s, InstallForUser::Parts&) { install(s.running, u"1.4"_s, "org.other"); }, false, false},
        {"a folder that is no install folder, as a package manager's prefix",
         [](Stand& s, InstallForUser::Parts&) { QFile::remove(s.running + u"/app-info.json"_s); }, false,
         false},
        {"a build without a valid version", [](Stand&, InstallForUser::Parts& p) { p.version = u"dev"_s; },
         false, false},
    };
    for (const Row& row : rows) {
        Stand stand;
        stand.remake([&](InstallForUser::Parts& p) { row.change(stand, p); });
        const std::optional<AppRelocation::Facts> facts = stand.offer->facts();
        ASSERT_EQ(facts.has_value(), row.facts) << row.rule;
        if (!facts)
            continue;
        EXPECT_EQ(facts->canReplaceHere, row.canStay) << row.rule;
        // No row creates ~/.local/opt, yet it must be the single folder named and count as
        // writable. value(0) gives an empty entry for an empty list, so a failed size check does
        // not lead to a bad index.
        EXPECT_EQ(facts->folders.size(), 1) << row.rule;
        EXPECT_EQ(facts->folders.value(0).path, stand.home + u"/.local/opt"_s) << row.rule;
        EXPECT_TRUE(facts->folders.value(0).writable) << row.rule;
        EXPECT_EQ(facts->originalWritable, row.trashable) << row.rule;
    }
}

TEST(InstallForUser, EachAnswerLeadsToItsStepsAndJournalLines)
{
    struct Row {
        const char* rule;
        // Runs on a Stand whose offer is already built. That works because the host, the answer
        // and the disk are looked at later, when offer is called.
        std::function<void(Stand&)> before;
        QStringList journal;
        QStringList told;
        // The version installed afterwards, when the relaunch started and the application was asked
        // to quit.
        QString relaunched;
    };
    // The throw-away home lies in the temporary folder, whose word comes first.
    const QString offered = u"app.relocate_offered why=launch from=tmp"_s;
    // In the busy row the host is busy from the start, yet the question is still asked: offer acts
    // on it only after the answer, whereas offerAtLaunch looks before asking. An installed 1.4.0
    // counts as the same version as the started 1.4, so it is kept and its text stays 1.4.0, while
    // 1.3 is replaced and must read 1.4 afterwards.
    const std::vector<Row> rows = {
        {"not now",
         [](Stand& s) { s.answer = InstallForUser::Answer::notNow; },
         {offered, u"app.relocate_answer answer=not_now"_s},
         {},
         {}},
        {"busy when the answer comes",
         [](Stand& s) { s.host.idle = false; },
         {offered, u"app.relocate_answer answer=move"_s, u"app.relocate_skipped why=busy from=tmp"_s},
         {u"Ferrow will install itself once nothing is moving or waiting. Choose Install for this user "
          u"again then."_s},
         {}},
        {"another program has the name",
         [](Stand& s) { install(s.target, u"2.0"_s, "org.other"); },
         {offered, u"app.relocate_answer answer=move"_s,
          u"app.relocate_failed from=tmp err=Another app is called Ferrow in ~/.local/opt. Move or "
          u"rename it, then try again."_s},
         {u"Another app is called Ferrow in ~/.local/opt. Move or rename it, then try again."_s},
         {}},
        {"the same version is installed already",
         [](Stand& s) { install(s.target, u"1.4.0"_s); },
         {offered, u"app.relocate_answer answer=move"_s,
          u"app.relocate_done to=user_applications replaced=false trashed=true existing=true"_s},
         {},
         u"1.4.0"_s},
        {"an older version is replaced",
         [](Stand& s) { install(s.target, u"1.3"_s); },
         {offered, u"app.relocate_answer answer=move"_s,
          u"app.relocate_done to=user_applications replaced=true trashed=true existing=false"_s},
         {},
         u"1.4"_s},
    };
    for (const Row& row : rows) {
        Stand stand;
        row.before(stand);
        FerrowTest::JournalCapture journal;
        stand.offer->offer(u"launch"_s);
        QStringList seen = words(journal.take());
        EXPECT_EQ(seen, row.journal) << row.rule;
        EXPECT_EQ(stand.asked, 1) << row.rule;
        EXPECT_EQ(stand.told, row.told) << row.rule;
        EXPECT_EQ(stand.host.quits, row.relaunched.isEmpty() ? 0 : 1) << row.rule;
        if (!row.relaunched.isEmpty()) {
            ASSERT_EQ(stand.started.size(), 1) << row.rule;
            // 77 is the pid given in parts, and the program is the installed one under target, not
            // the copy in the Download folder. The expected arguments come from relaunchArguments
            // itself, so what the script does is left to the relaunch test below, which runs it.
            EXPECT_EQ(stand.started[0], QStringList{u"/bin/sh"_s} + InstallForUser::relaunchArguments(
                                                                        77, stand.target + u"/bin/ferrow"_s))
                << row.rule;
            // Only the final entry is compared, so folders trashed earlier in the same install are
            // allowed; the started copy has to go last.
            EXPECT_EQ(stand.trashed.last(), stand.running) << row.rule;
            EXPECT_EQ(AppRelocation::existing(stand.target)->version->text(), row.relaunched) << row.rule;
        } else {
            EXPECT_TRUE(stand.started.isEmpty()) << row.rule;
            EXPECT_TRUE(QFileInfo::exists(stand.running)) << row.rule;
        }
        // A failed install shows the started copy in the file manager, so it can be moved by hand.
        EXPECT_EQ(stand.revealed, row.told.size() == 1 && row.told[0].startsWith(u"Another"_s)
                                      ? QStringList{stand.running}
                                      : QStringList())
            << row.rule;
    }
}

// Tries both ways in, the direct offer and the one at launch. Five seconds is past the launch
// wait, so a question that was merely late would show. Not even a skipped line may reach the
// journal.
TEST(InstallForUser, ACopyThatStaysIsNeverAskedAndWritesNothing)
{
    Stand stand;
    stand.remake([&](InstallForUser::Parts& p) {
        p.running = stand.home + u"/Programs/Ferrow"_s;
        install(p.running, u"1.4"_s);
    });
    FerrowTest::JournalCapture journal;
    stand.offer->offer(u"banner"_s);
    auto launch = stand.offer->offerAtLaunch({});
    stand.clock->advance(std::chrono::seconds(5));
    QCoreApplication::processEvents();
    EXPECT_TRUE(launch.isReady());
    EXPECT_EQ(stand.asked, 0);
    EXPECT_TRUE(journal.all().isEmpty());
}

// 2999 ms and then 1 ms pin the wait to 3000 ms on the manual clock, without real waiting. A busy
// host is noticed before the question here, so asked stays 0 and the first line is
// app.relocate_skipped.
TEST(InstallForUser, TheLaunchOfferWaitsThreeSecondsAndSkipsWhileBusy)
{
    for (const bool busy : {false, true}) {
        Stand stand;
        stand.answer = InstallForUser::Answer::notNow;
        stand.host.idle = !busy;
        FerrowTest::JournalCapture journal;
        auto launch = stand.offer->offerAtLaunch({});
        stand.clock->advance(std::chrono::milliseconds(2999));
        QCoreApplication::processEvents();
        EXPECT_EQ(stand.asked, 0);
        stand.clock->advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(launch.isReady());
        QTRY_VERIFY(!journal.all().isEmpty());
        EXPECT_EQ(stand.asked, busy ? 0 : 1);
        EXPECT_EQ(words(journal.take()).value(0), busy ? u"app.relocate_skipped why=busy from=tmp"_s
                                                       : u"app.relocate_offered why=launch from=tmp"_s);
    }
    // A window that closes during the wait ends it, and nothing is asked afterwards.
    Stand stand;
    CancelToken token;
    auto launch = stand.offer->offerAtLaunch(token);
    token.cancel();
    // The clock has not moved, so only the cancel can have ended the wait. Moving it on afterwards
    // shows that no timer is left to ask.
    QTRY_VERIFY(launch.isReady());
    stand.clock->advance(std::chrono::seconds(5));
    QCoreApplication::processEvents();
    EXPECT_EQ(stand.asked, 0);
}

// Runs the script with real processes: cat plays the old application and a small shell script the
// new one, and the marker file tells when and under which path the new one ran.
TEST(InstallForUser, TheRelaunchWaitsForTheOldProcessThenStartsTheNewProgram)
{
    QTemporaryDir dir;
    // Words a shell would split or expand, and a quote that would end the script's own.
    const QString folder = dir.filePath(u"it's a \"copy\" $HOME `x` \\ %U/bin"_s);
    const QString marker = dir.filePath(u"marker"_s);
    QProcess old;
    // Without arguments cat reads its input until that is closed, so the old process lives until
    // closeWriteChannel below.
    old.start(u"/bin/cat"_s, {});
    ASSERT_TRUE(old.waitForStarted());
    // kill -0 sends no signal and only reports whether the process exists, so the script writes
    // early if it was started too soon and after otherwise. The second line is $0, the path it was
    // started by, which shows whether the odd characters came through the quoting.
    write(folder + u"/ferrow"_s, "#!/bin/sh\nif /bin/kill -0 " + QByteArray::number(old.processId()) +
                                     " 2>/dev/null; then echo early; else echo after; fi > '" +
                                     QFile::encodeName(marker) + "'\nprintf '%s\\n' \"$0\" >> '" +
                                     QFile::encodeName(marker) + "'\n");
    QFile(folder + u"/ferrow"_s).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const std::optional<qint64> shell = InstallForUser::startDetached(
        u"/bin/sh"_s, InstallForUser::relaunchArguments(old.processId(), folder + u"/ferrow"_s));
    ASSERT_TRUE(shell.has_value());
    EXPECT_FALSE(QFileInfo::exists(marker));
    old.closeWriteChannel();
    // Waiting also reaps the child. An exited but unreaped process still answers kill -0, so
    // without this the new program could find the old one still there.
    ASSERT_TRUE(old.waitForFinished());
    const auto written = [&] {
        QFile file(marker);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // A missing file reads as empty and so has no line ends. Two of them mean both writes are
    // done; waiting for the file alone could read it between the first and the second.
    QTRY_COMPARE_WITH_TIMEOUT(written().count(u'\n'), 2, 20000);
    EXPECT_EQ(written(), u"after\n"_s + folder + u"/ferrow\n"_s);
}

} // namespace

// Enter must install and Escape must mean Not Now, so the buttons' roles are checked and not just
// their presence. The texts are compared as set, so an & shortcut mark would make them differ.
TEST(InstallForUser, TheQuestionOffersToInstallByDefault)
{
    FerrowTest::WindowEnv w(false);
    const std::unique_ptr<QMessageBox> box = InstallForUser::question(nullptr);
    EXPECT_EQ(box->text(), u"Install Ferrow for this user?"_s);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), u"Install for this user"_s);
    ASSERT_NE(box->escapeButton(), nullptr);
    EXPECT_EQ(qobject_cast<QAbstractButton*>(box->escapeButton())->text(), u"Not Now"_s);
    const FerrowTest::Picture shot = FerrowTest::picture(*box, u"question"_s);
    EXPECT_EQ(FerrowTest::faults(shot, *box), QStringList());
}
