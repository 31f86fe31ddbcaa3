#include "RcloneKit/Setup/ConfigMenu.h"
#include "RcloneKit/Process/ProcessStartError.h"

#include "support/FakePrograms.h"
#include "support/RunTask.h"

#include <QFile>
#include <QProcessEnvironment>
#include <csignal>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;

TEST(ConfigMenu, TellsWhenRcloneAsksAgain)
{
    const struct {
        QByteArray output;
        bool refused;
    } rows[] = {
        {"Remote \"mem\" already exists.\nEnter name for new remote.\nname> ", true},
        {"Can't use \"-x\" as config name starts with `-`.\nEnter name for new remote.\n", true},
        {"This value must match an existing value.\nremote> ", true},
        {"This value must be a single character, one of the following: e, n, d, r, c, s, q.\n", true},
        {"\nEnter new name for \"local\" remote.\nEnter name for new remote.\nname> ", false},
        {"\nSelect remote.\nChoose a number from below, or type in an existing value.\n 1 > local\n", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ConfigMenu::refusal(row.output), row.refused) << row.output.toStdString();
}

TEST(ConfigMenu, APromptStandsAtTheStartOfItsLine)
{
    EXPECT_TRUE(ConfigMenu::endsInPrompt("q) Quit config\ne/n/d/r/c/s/q> "));
    EXPECT_TRUE(ConfigMenu::endsInPrompt("remote> "));
    EXPECT_TRUE(ConfigMenu::endsInPrompt("Enter name for new remote.\nname> "));
    // A chunk cut inside the numbered list is not a prompt.
    EXPECT_FALSE(ConfigMenu::endsInPrompt("Choose a number from below\n 1 > "));
    EXPECT_FALSE(ConfigMenu::endsInPrompt("Enter name for new remote.\n"));
    EXPECT_FALSE(ConfigMenu::endsInPrompt(""));
}

// A menu that asks and then never answers again is stopped after one step's limit, and a program that
// does not end once its input is closed is terminated.
TEST(ConfigMenu, AStalledStepStopsTheRun)
{
    FerrowTest::FakePrograms fakes;
    const QString stalled = fakes.add(u"stalled"_s, "printf 'name> '\nexec sleep 600\n");
    MenuTimings timings;
    timings.stepLimit = 300ms;
    timings.endGrace = 100ms;
    const MenuRun run = runTask(ConfigMenu::drive(stalled, {}, QProcessEnvironment::systemEnvironment(),
                                                  {u"r"_s, u"a"_s, u"b"_s, u"q"_s}, timings));
    EXPECT_EQ(run.answered, 1);
    EXPECT_TRUE(run.timedOut);
    EXPECT_FALSE(run.refused);
    EXPECT_EQ(run.end, ProcessEnd::killedBy(SIGTERM));
}

// An rclone that asks another question where the secret was meant to go gets neither the secret nor
// anything after it: the run stops as refused, the questions asked so far answered.
TEST(ConfigMenu, AnAnswerGoesOnlyAfterItsCue)
{
    FerrowTest::FakePrograms fakes;
    const QString heard = fakes.folder() + u"/heard"_s;
    const QString reordered =
        fakes.add(u"reordered"_s, "printf 'Option client_id.\\nclient_id> '\nread a\necho \"$a\" >> \"$1\"\n"
                                  "printf 'Option scope.\\nscope> '\nread b\necho \"$b\" >> \"$1\"\n");
    MenuTimings timings;
    timings.endGrace = 2s;
    const MenuRun run = runTask(ConfigMenu::drive(
        reordered, {heard}, QProcessEnvironment::systemEnvironment(), {u"own.id"_s, u"own-secret"_s}, timings,
        {u"Option client_id."_s, u"Option client_secret."_s}));
    EXPECT_EQ(run.answered, 1);
    EXPECT_TRUE(run.refused);
    QFile file(heard);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "own.id\n\n");
}

// An rclone without prompts that a busy computer holds for longer than the quiet spell between two
// lines of one question still gets each answer, the secret among them, only once its cue is written.
TEST(ConfigMenu, ACueSlowToComeIsWaitedFor)
{
    FerrowTest::FakePrograms fakes;
    const QString heard = fakes.folder() + u"/heard"_s;
    const QString slow = fakes.add(
        u"slow"_s, "echo 'Editing existing \"gd\" remote with options:'\nsleep 1\necho 'Option client_id.'\n"
                   "read a\necho \"$a\" >> \"$1\"\necho '- client_id: set'\nsleep 1\n"
                   "echo 'Option client_secret.'\nread b\necho \"$b\" >> \"$1\"\n");
    MenuTimings timings;
    timings.quiet = 100ms;
    timings.endGrace = 5s;
    const MenuRun run = runTask(ConfigMenu::drive(slow, {heard}, QProcessEnvironment::systemEnvironment(),
                                                  {u"own.id"_s, u"own-secret"_s}, timings,
                                                  {u"Option client_id."_s, u"Option client_secret."_s}));
    EXPECT_EQ(run.answered, 2);
    EXPECT_FALSE(run.refused);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.end, ProcessEnd::exited(0));
    QFile file(heard);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "own.id\nown-secret\n");
}

// An rclone that prompts (1.60.1) and that a busy computer holds inside a question is answered at the
// question's prompt, not at the quiet spell before it: the prompt would otherwise come after the answer
// and, without the next answer's cue, stop the run as refused. Its password prompt has no "> ".
TEST(ConfigMenu, AnRcloneThatPromptsIsAnsweredAtItsPrompts)
{
    FerrowTest::FakePrograms fakes;
    const QString heard = fakes.folder() + u"/heard"_s;
    const QString slow =
        fakes.add(u"slow"_s, "printf 'q) Quit config\ne/n/d/r/c/s/q> '\nread a\necho \"$a\" >> \"$1\"\n"
                             "echo 'Option pass.'\nsleep 1\nprintf 'y/g/n> '\n"
                             "read b\necho \"$b\" >> \"$1\"\n"
                             "echo 'Enter the password:' >&2\nsleep 1\nprintf 'password:' >&2\n"
                             "read c\necho \"$c\" >> \"$1\"\n"
                             "printf 'Confirm the password:\\npassword:' >&2\n"
                             "read d\necho \"$d\" >> \"$1\"\n");
    MenuTimings timings;
    timings.quiet = 100ms;
    timings.endGrace = 5s;
    const MenuRun run = runTask(ConfigMenu::drive(
        slow, {heard}, QProcessEnvironment::systemEnvironment(), {u"e"_s, u"y"_s, u"pw"_s, u"pw"_s}, timings,
        {QString(), u"Option pass."_s, u"Enter the password:"_s, u"Confirm the password:"_s}));
    EXPECT_EQ(run.answered, 4);
    EXPECT_FALSE(run.refused);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.end, ProcessEnd::exited(0));
    QFile file(heard);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "e\ny\npw\npw\n");
}

TEST(ConfigMenu, AProgramThatCannotStart)
{
    EXPECT_THROW(runTask(ConfigMenu::drive(u"/nonexistent/rclone"_s, {},
                                           QProcessEnvironment::systemEnvironment(), {u"q"_s})),
                 ProcessStartError);
}
