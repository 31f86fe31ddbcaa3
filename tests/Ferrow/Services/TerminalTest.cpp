/*
 * Checks how rclone is run in a terminal: the text of the bash scripts, the quoting that carries
 * names and paths through bash, the choice of terminal program, and the script file written to the
 * private runtime folder. Recorder programs stand in for rclone and the terminals and note their
 * arguments, so the tests compare what was really passed. The fixture points XDG_RUNTIME_DIR at a
 * temporary folder and clears TERMINAL, then puts the environment back, since both are shared by
 * the whole process.
 */
#include "Ferrow/Services/Terminal.h"
#include "Ferrow/Services/TerminalLauncher.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/PrivateFolder.h"
#include "support/FakePrograms.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Ferrow;
using FerrowTest::FakePrograms;

namespace {

// The private folder of these tests: $XDG_RUNTIME_DIR points at a folder of the test's own.
class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_oldTerminal = qgetenv("TERMINAL");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        // A TERMINAL set on the developer's machine would otherwise take part in the choice of a
        // terminal.
        qunsetenv("TERMINAL");
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        // qgetenv gives an empty array for an unset variable as well as an empty one, so an empty
        // old value is restored as unset.
        if (m_oldTerminal.isEmpty())
            qunsetenv("TERMINAL");
        else
            qputenv("TERMINAL", m_oldTerminal);
        // Done here and not in the test, so that a test which stops early at an ASSERT still
        // leaves no journal installed for the next one.
        RcloneKit::Journal::uninstall();
    }
    // Where the scripts are expected, a folder named Ferrow inside the runtime folder. The product
    // code has to create it.
    QString folder() const { return m_runtime.filePath(QStringLiteral("Ferrow")); }

    QTemporaryDir m_runtime;
    QByteArray m_oldRuntime;
    QByteArray m_oldTerminal;
};

// What one run of a script left behind. The status stays -1 when the script file could not be
// written and bash was never started.
struct Ran {
    QString output;
    int status = -1;
};

// bash runs the script as a terminal would, in `folder`, with no one to type.
Ran runInBash(const QString& script, const QString& folder)
{
    // The script lies in the folder it runs in and is removed afterwards, so a caller can list
    // that folder and find only what the script itself made.
    const QString path = QDir(folder).filePath(QStringLiteral("script.command"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(script.toUtf8());
    file.close();
    QProcess bash;
    bash.setWorkingDirectory(folder);
    // The scripts end with "read -r _". From the null device it meets the end of input at once,
    // where an open terminal would wait for a key.
    bash.setStandardInputFile(QProcess::nullDevice());
    // Error messages of bash join the normal output, so a failed expectation can print both.
    bash.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
    bash.setProcessEnvironment(env);
    bash.start(QStringLiteral("/bin/bash"), {path});
    bash.waitForFinished(10000);
    QFile::remove(path);
    return {QString::fromUtf8(bash.readAll()), bash.exitCode()};
}

QStringList journalLines(const std::shared_ptr<RcloneKit::JournalWriter>& writer)
{
    // Lines still held back by the journal must reach the files before they are read.
    RcloneKit::Journal::flush();
    QStringList lines;
    for (const QString& path : writer->files()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    return lines;
}

} // namespace

TEST_F(TerminalTest, ScriptsSayWhatTheyDoAndRunTheOneCommand)
{
    // Without a config path the command is plain "config" with no --config option. The whole text
    // is compared, so any change of wording has to be made here too.
    EXPECT_EQ(Terminal::setupScript(QStringLiteral("/usr/bin/rclone"), std::nullopt),
              QStringLiteral(
                  "#!/bin/bash\n"
                  "clear\n"
                  "echo \"rclone setup\"\n"
                  "echo\n"
                  "echo \"n = new remote, e = edit, d = delete, q = quit.\"\n"
                  "echo \"When you are done, close this window. Ferrow picks up the change by itself.\"\n"
                  "echo\n"
                  "'/usr/bin/rclone' config\n"
                  "echo\n"
                  "echo \"Finished. You can close this window.\"\n"
                  "read -r _"));
    // Inside single quotes bash cannot escape an apostrophe, so Client's becomes 'Client'\''s':
    // close the quote, add an escaped apostrophe, open it again. The colon that marks a remote for
    // rclone lies inside the quotes with the name.
    EXPECT_EQ(
        Terminal::reconnectScript(QStringLiteral("/usr/bin/rclone"), QStringLiteral("/home/jo/r.conf"),
                                  QStringLiteral("Client's Drive"), QStringLiteral("drive")),
        QStringLiteral("#!/bin/bash\n"
                       "clear\n"
                       "echo 'Sign in again: Client'\\''s Drive'\n"
                       "echo\n"
                       "echo 'If rclone asks: type y to keep its shared Google client ID for now, and press "
                       "Return at the shared drive question.'\n"
                       "echo\n"
                       "'/usr/bin/rclone' config reconnect 'Client'\\''s Drive:' --config '/home/jo/r.conf'\n"
                       "echo\n"
                       "echo \"Finished. You can close this window.\"\n"
                       "read -r _"));
    // Only the exact type "drive" gets the hint about Google's client ID. "Drive" with a capital,
    // another type and an empty type all get this general sentence.
    const QString general = QStringLiteral("If rclone asks a question, press Return to accept its answer.");
    for (const char* type : {"Drive", "sftp", ""})
        EXPECT_TRUE(Terminal::reconnectScript(QStringLiteral("/r"), std::nullopt, QStringLiteral("x"),
                                              QString::fromUtf8(type))
                        .contains(Terminal::quote(general)))
            << type;
    // An absent path and a null string both mean that rclone uses its own default config, so
    // neither may produce a --config option with nothing behind it.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        EXPECT_FALSE(Terminal::setupScript(QStringLiteral("/r"), none).contains(QStringLiteral("--config")));
        EXPECT_FALSE(
            Terminal::reconnectScript(QStringLiteral("/r"), none, QStringLiteral("x"), QStringLiteral("s3"))
                .contains(QStringLiteral("--config")));
    }
}

// Whatever a remote's name or a path holds, bash hands it to rclone as one unchanged argument and runs
// nothing else.
TEST_F(TerminalTest, HostileNamesReachRcloneAsOneUnchangedArgument)
{
    FakePrograms programs;
    QTemporaryDir work;
    const QString hostile[] = {
        QStringLiteral("Client's Drive"),
        QStringLiteral("$(touch made-by-dollar)"),
        QStringLiteral("`touch made-by-backquote`"),
        QStringLiteral("line\nfeed; touch made-by-line"),
        QStringLiteral("-leading"),
        QStringLiteral("\"double\" \\ $HOME"),
    };
    // The path of the program is hostile as well: it holds an apostrophe and a command
    // substitution, so the script must quote the command word and not only its arguments.
    const QString rclone = programs.addRecorder(QStringLiteral("it's $(touch made-by-path)/rclone"));
    const QString name = QStringLiteral("it's $(touch made-by-path)/rclone");
    // Counts the expected runs of rclone. Each text adds two, one for each script, so six texts
    // end at 12. A script that ran rclone twice or not at all breaks the count at once.
    int runs = 0;
    for (const QString& text : hostile) {
        // The config path carries the same hostile text. The file itself is never created, as the
        // recorder only notes its arguments.
        const QString config = work.filePath(text + QStringLiteral(".conf"));
        Ran ran =
            runInBash(Terminal::reconnectScript(rclone, config, text, QStringLiteral("drive")), work.path());
        ASSERT_EQ(programs.runs(name).size(), ++runs) << text.toStdString() << ran.output.toStdString();
        EXPECT_EQ(programs.runs(name).constLast(),
                  (QStringList{QStringLiteral("config"), QStringLiteral("reconnect"), text + u':',
                               QStringLiteral("--config"), config}));
        // The text also appears unchanged on the screen, so the echo line is quoted as carefully
        // as the command.
        EXPECT_TRUE(ran.output.contains(QStringLiteral("Sign in again: ") + text))
            << ran.output.toStdString();
        EXPECT_TRUE(ran.output.contains(QStringLiteral("Finished. You can close this window.")));

        ran = runInBash(Terminal::setupScript(rclone, config), work.path());
        ASSERT_EQ(programs.runs(name).size(), ++runs) << ran.output.toStdString();
        EXPECT_EQ(programs.runs(name).constLast(),
                  (QStringList{QStringLiteral("config"), QStringLiteral("--config"), config}));
    }
    // A substitution that bash had carried out would have left a made-by file here, in its working
    // folder. The script file is already gone, so the list must be empty.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList())
        << "nothing else ran";
    EXPECT_TRUE(QDir(programs.folder()).entryList({QStringLiteral("made-by-*")}).isEmpty());
}

TEST_F(TerminalTest, TheFirstTerminalFoundRunsTheScriptAsOneArgument)
{
    // Nothing exists at this path. The test compares the command that would be started and does
    // not run the script.
    const QString script = QStringLiteral("/run/user/1000/Ferrow/rclone-setup.command");
    const struct {
        const char* name;
        QStringList programs;
        const char* terminal;
        const char* program;
        const char* before;
    } rows[] = {
        {"Debian's choice first",
         {"xterm", "gnome-terminal", "x-terminal-emulator", "mine"},
         "mine",
         "x-terminal-emulator",
         "-e"},
        {"then the user's TERMINAL", {"xterm", "gnome-terminal", "mine"}, "mine", "mine", "-e"},
        {"a TERMINAL that is not there", {"xterm", "konsole"}, "mine", "konsole", "-e"},
        {"GNOME's takes the command after --",
         {"xterm", "konsole", "gnome-terminal"},
         "",
         "gnome-terminal",
         "--"},
        {"then KDE's", {"xterm", "konsole"}, "", "konsole", "-e"},
        {"xterm last", {"xterm"}, "", "xterm", "-e"},
        {"none", {}, "mine", nullptr, nullptr},
    };
    // The order of the programs in a row has no meaning: the first row adds xterm first and still
    // expects x-terminal-emulator. The priority comes from find alone.
    for (const auto& row : rows) {
        FakePrograms programs(true);
        for (const QString& program : row.programs)
            programs.add(program, "exit 0");
        // An empty text in a row stands for no TERMINAL at all. The variable is set or cleared for
        // every row, so nothing carries over from the one before.
        if (*row.terminal)
            qputenv("TERMINAL", row.terminal);
        else
            qunsetenv("TERMINAL");
        const auto found = TerminalLauncher::find(script);
        // A null program marks the row in which nothing can be found. There find gives nothing and
        // start has to report failure.
        if (!row.program) {
            EXPECT_FALSE(found) << row.name;
            EXPECT_FALSE(TerminalLauncher::start(script)) << row.name;
            continue;
        }
        ASSERT_TRUE(found) << row.name;
        // The program is given by its full path, followed by its own option and then the script as
        // a single argument. For gnome-terminal that option is "--" and for the others "-e".
        EXPECT_EQ(*found,
                  (TerminalLauncher::Command{programs.folder() + u'/' + QString::fromUtf8(row.program),
                                             {QString::fromUtf8(row.before), script}}))
            << row.name;
    }
}

// The whole road: the script lands in the private folder, readable and runnable by this user alone,
// a terminal runs it, and rclone's dialogue starts; a second run replaces the file.
TEST_F(TerminalTest, SetupWritesAPrivateScriptAndATerminalRunsIt)
{
    FakePrograms programs(true);
    const QString rclone = programs.addRecorder(QStringLiteral("rclone"));
    // The fake xterm is called with -e and the script, so "$2" is the script. Running it from
    // /dev/null lets the closing read end without a key.
    programs.addRecorder(QStringLiteral("xterm"), "exec /bin/bash \"$2\" < /dev/null > /dev/null 2>&1");
    const QString script = folder() + QStringLiteral("/rclone-setup.command");
    // The config path differs between the runs, so the file comparison below fails if the second
    // run leaves the first script in place. The run number is also the total of rclone runs to
    // wait for.
    for (int run = 1; run <= 2; ++run) {
        const QString config = QStringLiteral("/home/jo/run %1.conf").arg(run);
        ASSERT_TRUE(Terminal::runRcloneConfig(rclone, config));
        // The terminal is a process of its own, so rclone may start after runRcloneConfig has
        // returned.
        ASSERT_TRUE(programs.waitForRuns(QStringLiteral("rclone"), run));
        EXPECT_EQ(programs.runs(QStringLiteral("xterm")).constLast(),
                  (QStringList{QStringLiteral("-e"), script}));
        EXPECT_EQ(programs.runs(QStringLiteral("rclone")).constLast(),
                  (QStringList{QStringLiteral("config"), QStringLiteral("--config"), config}));
        QFile written(script);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(written.readAll()), Terminal::setupScript(rclone, config));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &info), 0);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode
        // must be exactly 0700.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // Two runs leave one file, so no temporary or numbered copy stays behind.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{QStringLiteral("rclone-setup.command")});
}

TEST_F(TerminalTest, AScriptNotOpenedIsJournaledAndNothingIsLeft)
{
    // The logs go to a folder of their own, which keeps the runtime folder free for the checks on
    // scripts.
    QTemporaryDir logs;
    auto writer = std::make_shared<RcloneKit::JournalWriter>(logs.filePath(QStringLiteral("logs")));
    RcloneKit::Journal::install(writer);
    {
        // With no terminal to be found, open must fail before it writes, or a script nobody runs
        // would stay in the folder.
        FakePrograms none(true);
        EXPECT_FALSE(Terminal::open(QStringLiteral("echo hi"), QStringLiteral("rclone-setup.command")));
        EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/rclone-setup.command"))) << "nothing written";
    }
    FakePrograms programs(true);
    programs.addRecorder(QStringLiteral("xterm"));
    // A folder squats on the script's name, so the script cannot be written.
    ASSERT_EQ(RcloneKit::PrivateFolder::runtime(), folder());
    // A folder cannot be opened for writing as a file, whatever the user's rights, so this fails
    // for root too.
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/rclone-sign-in.command")));
    EXPECT_FALSE(Terminal::open(QStringLiteral("echo hi"), QStringLiteral("rclone-sign-in.command")));
    // The name would lead out of the private folder by way of "..". It must be refused, and the
    // check below looks for the file in the parent folder.
    EXPECT_FALSE(Terminal::open(QStringLiteral("echo hi"), QStringLiteral("../outside.command")));
    EXPECT_FALSE(QFile::exists(m_runtime.filePath(QStringLiteral("outside.command"))));
    EXPECT_TRUE(programs.runs(QStringLiteral("xterm")).isEmpty());

    // One event for each refused call: no terminal, a name taken by a folder, and a name that
    // leads outside.
    const QStringList events = journalLines(writer).filter(QStringLiteral("app.terminal"));
    ASSERT_EQ(events.size(), 3) << journalLines(writer).join(u'\n').toStdString();
    // The line has to end right after the state, so neither the script's name nor its path is
    // journaled.
    for (const QString& line : events)
        EXPECT_TRUE(line.endsWith(QStringLiteral("app.terminal state=notOpened"))) << line.toStdString();
    EXPECT_EQ(
        Terminal::noTerminalSentence(),
        QStringLiteral("Ferrow found no terminal program. Install one, such as xterm, or set TERMINAL."));
}
