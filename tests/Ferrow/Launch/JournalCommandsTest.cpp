/*
 * Drives the --diag-report and --diag-tags switches in-process through
 * JournalCommands::runIfRequested and checks the printed lines and the returned status. Calls go
 * through run(), which swaps the print callback for a collector. The report cases need a pinned
 * clock and time zone, because the text is compared with a stored golden report. The tag cases ask
 * a real rclone for its remotes and compare the printed tags with those a JournalWriter puts in a
 * journal under the same key file's key.
 */
#include "Ferrow/Launch/JournalCommands.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Journal/JournalTagKey.h"
#include "RcloneKit/Journal/JournalWriter.h"
#include "support/Paths.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/SampleJournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::SampleJournal::kBaseMs;

namespace {

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct Printed {
    QStringList lines;
    // Empty when the arguments asked for no command, which differs from a command that ran and
    // returned 0.
    std::optional<int> status;
};

// Takes the options by value, so the print callback set here stays in the copy and a fixture's
// options can be used for several runs. One print call becomes one entry, so a whole report with
// line breaks inside is a single line in this sense.
Printed run(const QStringList& arguments, JournalCommands::Options options)
{
    Printed out;
    options.print = [&out](const QString& line) { out.lines.append(line); };
    out.status = JournalCommands::runIfRequested(arguments, options);
    return out;
}

class DiagReport : public ::testing::Test {
protected:
    // A TZ string counts the hours to add to local time to reach UTC, so minus 5:30 lies east and
    // 00:00 UTC reads as 05:30. tzset makes the C library take up the changed variable.
    void SetUp() override
    {
        // The golden report's times are local to a zone five and a half hours east.
        ::setenv("TZ", "IST-5:30", 1);
        ::tzset();
        ASSERT_TRUE(m_dir.isValid());
        sample = m_dir.filePath(u"sample"_s);
        FerrowTest::SampleJournal::writeSampleJournal(sample);
        // Kept apart from the sample folder, so a report of the default folder cannot be mistaken
        // for the golden one.
        options.logFolder = m_dir.filePath(u"default"_s);
        options.appVersion = u"1.4.2"_s;
        // The clock stands one hour (3,600,000 ms) after the sample's base time, so nothing in the
        // report can vary with the day the test runs.
        options.now = [] { return QDateTime::fromMSecsSinceEpoch(kBaseMs + 3'600'000, Qt::UTC); };
    }
    // TZ belongs to the whole process, so it must not stay set for tests that run later in it.
    void TearDown() override
    {
        ::unsetenv("TZ");
        ::tzset();
    }

    QTemporaryDir m_dir;
    QString sample;
    JournalCommands::Options options;
};

} // namespace

TEST_F(DiagReport, PrintsTheReportOfTheFolderAsked)
{
    const QString golden = readAll(FerrowTest::fixturesDir() + u"/journal/report.txt"_s);
    // An unreadable fixture comes back as an empty string; stopping here names the cause instead
    // of failing row by row.
    ASSERT_FALSE(golden.isEmpty());
    const QString missing = m_dir.filePath(u"missing"_s);
    const QString empty = u"from 0 log lines"_s;
    // A missing folder is no error: the report is still printed, with zero lines counted and
    // status 0. The two rows with two folders are mirror images, proving that the first --folder
    // wins even when the second would have had a journal.
    const struct {
        const char* what;
        QStringList arguments;
        QString shows; // the golden report, or a text the report of no lines holds
    } rows[] = {
        {"the folder given", {u"--diag-report"_s, u"--folder"_s, sample}, golden},
        {"the first of two folders",
         {u"--diag-report"_s, u"--folder"_s, sample, u"--folder"_s, missing},
         golden},
        {"a folder after other words", {u"--diag-report"_s, u"-x"_s, u"--folder"_s, sample}, golden},
        {"a folder that is not there", {u"--diag-report"_s, u"--folder"_s, missing}, empty},
        {"the second of two folders is not read",
         {u"--diag-report"_s, u"--folder"_s, missing, u"--folder"_s, sample},
         empty},
        {"--folder without a folder: the default one", {u"--diag-report"_s, u"--folder"_s}, empty},
        {"no folder: the default one", {u"--diag-report"_s}, empty},
    };
    for (const auto& row : rows) {
        const Printed printed = run(QStringList{u"/usr/bin/ferrow"_s} + row.arguments, options);
        EXPECT_EQ(printed.status, 0) << row.what;
        ASSERT_EQ(printed.lines.size(), 1) << row.what;
        // Golden rows must match to the last character, while the empty report is searched for its
        // one telling phrase, leaving the rest of its text free to change.
        if (row.shows == golden)
            EXPECT_EQ(printed.lines[0], golden) << row.what;
        else
            EXPECT_TRUE(printed.lines[0].contains(row.shows))
                << row.what << ": " << printed.lines[0].toStdString();
    }

    // The default folder is read when it holds the journal.
    options.logFolder = sample;
    EXPECT_EQ(run({u"ferrow"_s, u"--diag-report"_s}, options).lines, QStringList{golden});
    // A relative folder counts from the current folder.
    const QString before = QDir::currentPath();
    // The current folder is process-wide, so it is put back right after the run, before the result
    // is checked.
    QDir::setCurrent(m_dir.path());
    const Printed relative = run({u"ferrow"_s, u"--diag-report"_s, u"--folder"_s, u"sample"_s}, options);
    QDir::setCurrent(before);
    EXPECT_EQ(relative.lines, QStringList{golden});
}

TEST(JournalCommands, OnlyTheFirstArgumentAfterTheProgramIsASwitch)
{
    // The switch must come directly after the program and match as a whole word: "--diag-reports"
    // is refused although it starts with a real switch. The empty list checks that a missing
    // program name is tolerated too.
    for (const QStringList& arguments :
         {QStringList{u"ferrow"_s}, QStringList{u"ferrow"_s, u"--folder"_s, u"/x"_s},
          QStringList{u"ferrow"_s, u"--after-update"_s, u"--diag-report"_s},
          QStringList{u"ferrow"_s, u"--diag-reports"_s}, QStringList{}}) {
        const Printed printed = run(arguments, {});
        EXPECT_EQ(printed.status, std::nullopt) << arguments.join(u' ').toStdString();
        EXPECT_TRUE(printed.lines.isEmpty());
    }
}

namespace {

class DiagTags : public FerrowTest::BothRclones {
protected:
    void SetUp() override
    {
        BothRclones::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be looked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_dir.isValid());
        keyFile = m_dir.filePath(u"data/Ferrow/journal-tags.key"_s);
        // The key must exist before the command runs, since --diag-tags does not create one. The
        // same bytes go to the JournalWriter below, which is what makes the two sets of tags
        // comparable.
        key = JournalTagKey::loadOrCreate(keyFile);
        options.tagKeyFile = keyFile;
        options.home = m_dir.path();
        options.appCopy = m_dir.filePath(u"no-own-copy/rclone"_s);
        options.candidates = QStringList{program()};
        // Points the command at the temporary config, so the remotes listed are the test's and not
        // those of whoever runs it.
        options.settings =
            std::make_shared<MemoryStore>(QVariantHash{{u"configPath"_s, config.configPath()}});
    }

    QTemporaryDir m_dir;
    FerrowTest::TempRcloneConfig config;
    QString keyFile;
    QByteArray key;
    JournalCommands::Options options;
};

} // namespace

// Each remote's tag is the one the journal of this computer writes for it, so a report's tags can be
// matched here; the names are printed only here, never written.
TEST_P(DiagTags, PrintsTheTagsTheJournalWritesForEachRemote)
{
    config.addRemote(u"Work"_s, u"drive"_s);
    config.addRemote(u"nas"_s, u"sftp"_s, {{u"host"_s, u"127.0.0.1"_s}});
    const Printed printed = run({u"ferrow"_s, u"--diag-tags"_s}, options);
    EXPECT_EQ(printed.status, 0);

    // What this computer's journal wrote for the same remotes, under the install's key.
    const QString logs = m_dir.filePath(u"logs"_s);
    {
        JournalWriter writer(logs, JournalWriter::Limits(), false, m_dir.path(), m_dir.path(), key);
        // The types are given before the events are recorded because a tag begins with its
        // remote's type.
        writer.setRemotes({{u"Work"_s, u"drive"_s},
                           {u"nas"_s, u"sftp"_s},
                           {u"local"_s, u"local"_s},
                           {u"mem"_s, u"memory"_s}});
        for (const QString& name : {u"Work"_s, u"nas"_s, u"local"_s, u"mem"_s})
            writer.record({QDateTime::currentDateTimeUtc(),
                           JournalLevel::info,
                           JournalArea::remote,
                           u"seen"_s,
                           {{u"remote"_s, JournalValue::remote(name)}}});
        // Waits until the recorded events are in the file, which is read back next.
        writer.flush();
    }
    const QString journal = readAll(logs + u"/ferrow.log"_s);

    // rclone prints "Work:" and "nas:" on lines of their own; dropping the colons and the empty
    // piece after the last newline leaves the bare names in rclone's order.
    const QStringList listed =
        QString::fromUtf8(FerrowTest::runRealRclone(config, {u"listremotes"_s}, program()).output)
            .remove(u':')
            .split(u'\n', Qt::SkipEmptyParts);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(printed.lines.size(), listed.size()) << printed.lines.join(u'\n').toStdString();
    const QHash<QString, QString> types{
        {u"Work"_s, u"drive"_s}, {u"nas"_s, u"sftp"_s}, {u"local"_s, u"local"_s}, {u"mem"_s, u"memory"_s}};
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QString& name = listed[i];
        const QStringList parts = printed.lines[i].split(u'\t');
        ASSERT_EQ(parts.size(), 3) << printed.lines[i].toStdString();
        EXPECT_EQ(parts[2], name) << "in rclone's order";
        EXPECT_EQ(parts[1], types.value(name));
        // A tag is the type, a tilde and six more characters: for "drive" that is 5 + 7 = 12.
        EXPECT_TRUE(parts[0].startsWith(types.value(name) + u'~') &&
                    parts[0].size() == types.value(name).size() + 7)
            << parts[0].toStdString();
        EXPECT_TRUE(journal.contains(u"remote="_s + parts[0]))
            << parts[0].toStdString() << " is not in " << journal.toStdString();
        EXPECT_FALSE(journal.contains(u"remote="_s + name + u'\n')) << "the journal holds tags only";
    }
}

TEST_P(DiagTags, SaysWhyThereAreNoTags)
{
    {
        QFile file(config.configPath());
        // Truncating empties the config, and the enclosing block closes the file before rclone
        // reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    EXPECT_EQ(run({u"ferrow"_s, u"--diag-tags"_s}, options).lines, QStringList{u"no remotes"_s});
    EXPECT_EQ(run({u"ferrow"_s, u"--diag-tags"_s}, options).status, 0);

    {
        QFile file(config.configPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A section header without its closing bracket is a config rclone cannot parse. It stays
        // in place for the rest of the test, so the two later messages also show that the search
        // for rclone and the check for the key come before the listing.
        file.write("[broken\n");
    }
    const Printed unreadable = run({u"ferrow"_s, u"--diag-tags"_s}, options);
    EXPECT_EQ(unreadable.status, 1);
    ASSERT_EQ(unreadable.lines.size(), 1);
    EXPECT_TRUE(unreadable.lines[0].startsWith(u"could not list the remotes: "_s))
        << unreadable.lines[0].toStdString();

    JournalCommands::Options none = options;
    none.candidates = QStringList{m_dir.filePath(u"bin/rclone"_s)};
    EXPECT_EQ(run({u"ferrow"_s, u"--diag-tags"_s}, none).lines, QStringList{u"rclone was not found."_s});
    EXPECT_EQ(run({u"ferrow"_s, u"--diag-tags"_s}, none).status, 1);

    // Without the install's key no journal line here names a remote by a tag; none is made for it.
    JournalCommands::Options keyless = options;
    keyless.tagKeyFile = m_dir.filePath(u"elsewhere/journal-tags.key"_s);
    const Printed withoutKey = run({u"ferrow"_s, u"--diag-tags"_s}, keyless);
    EXPECT_EQ(withoutKey.status, 1);
    EXPECT_EQ(withoutKey.lines, QStringList{u"no journal on this computer has tagged a remote yet."_s});
    // A key made now would give tags that match no line of an existing journal, so the command
    // must leave the file absent.
    EXPECT_FALSE(QFile::exists(keyless.tagKeyFile));
}

FERROW_ON_BOTH_RCLONES(DiagTags);
