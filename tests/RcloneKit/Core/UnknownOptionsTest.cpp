#include "RcloneKit/Core/UnknownOptions.h"

#include "support/FakePrograms.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::runTask;

namespace {

// The real rclone behind a recorder that keeps what each run wrote to its standard error, and gives
// it on as it came, so the check reads rclone's words as it would without the recorder.
class OptionsCheck : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const QByteArray real = settings.executable.toUtf8();
        const QByteArray run = QFile::encodeName(config.folder() + u"/run.err"_s);
        const QByteArray all = QFile::encodeName(errorsFile());
        settings.executable =
            fakes.addRecorder(u"rclone"_s, "'" + real + "' \"$@\" 2>'" + run + "'\nstatus=$?\ncat '" + run +
                                               "' >>'" + all + "'\ncat '" + run + "' >&2\nexit $status\n");
    }

    QString errorsFile() const { return config.folder() + u"/all.err"_s; }
    std::optional<QString> check(FlagSet set, const QStringList& words)
    {
        return runTask(UnknownOptions::check(RcloneService(settings), set, words));
    }

    FerrowTest::FakePrograms fakes;
};

} // namespace

// Leaving an options field asks rclone what it makes of the words, and that is all it may do: words
// that end with a flag wanting a value (a half-typed line, or one that would take the check's own
// "--help" for it) never let rclone start, whichever command the field's words go with. A started
// rclone would write the profile and listen on the metrics port, held here by the test so that a try
// shows in rclone's errors; 1.60.1 knows no metrics port and stops at that flag.
TEST_P(OptionsCheck, TheWordsAreReadAndNothingStarts)
{
    QTcpServer held;
    ASSERT_TRUE(held.listen(QHostAddress::LocalHost));
    const QString profile = config.folder() + u"/cpu.prof"_s;
    const QStringList started{u"--cpuprofile"_s, profile, u"--metrics-addr"_s,
                              u"127.0.0.1:"_s + QString::number(held.serverPort())};
    const QStringList profiled{u"--cpuprofile"_s, profile};
    const bool metrics = GetParam() == FerrowTest::RealRclone::newest;
    const QString noMetrics =
        u"This rclone does not know --metrics-addr, so every run with these options would fail."_s;
    const struct {
        const char* what;
        FlagSet set;
        QStringList words;
        // What the field says, in whole or in part; empty: nothing.
        QString said;
        bool whole = true;
    } rows[] = {
        {"upload options ending with a flag without its value", FlagSet::upload,
         started + QStringList{u"--exclude"_s}, metrics ? u"--exclude needs a value."_s : noMetrics},
        {"every-run options, the same words", FlagSet::common, started + QStringList{u"--exclude"_s},
         metrics ? u"--exclude needs a value."_s : noMetrics},
        {"every-run options, which the version command took", FlagSet::common,
         profiled + QStringList{u"--exclude"_s}, u"--exclude needs a value."_s},
        {"download options ending with a single letter without its value", FlagSet::download,
         profiled + QStringList{u"-f"_s}, u"-f needs a value."_s},
        {"words rclone takes", FlagSet::upload, started + QStringList{u"--bwlimit"_s, u"20M"_s},
         metrics ? QString() : noMetrics},
        {"a value rclone cannot read", FlagSet::common, profiled + QStringList{u"--transfers"_s, u"many"_s},
         u"\"many\""_s, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::optional<QString> said = check(row.set, row.words);
        if (row.said.isEmpty())
            EXPECT_EQ(said, std::nullopt);
        else if (row.whole)
            EXPECT_EQ(said, row.said);
        else
            EXPECT_TRUE(said && said->contains(row.said)) << said.value_or(u"nothing"_s).toStdString();
        EXPECT_FALSE(QFile::exists(profile)) << "rclone started and wrote its profile";
        EXPECT_FALSE(FerrowTest::read(errorsFile()).contains("metrics server"))
            << "rclone started and tried to listen";
        const QList<QStringList> runs = fakes.runs(u"rclone"_s);
        ASSERT_FALSE(runs.isEmpty());
        EXPECT_EQ(runs.last().mid(0, 2),
                  (QStringList{row.set == FlagSet::common ? u"version"_s : u"copy"_s, u"--help"_s}));
        EXPECT_EQ(runs.last().mid(runs.last().size() - row.words.size()), row.words) << "the words come last";
    }
    EXPECT_EQ(fakes.runs(u"rclone"_s).size(), qsizetype(std::size(rows)));

    // Words that could turn the help off are never run: the field refuses them itself.
    EXPECT_EQ(check(FlagSet::common, profiled + QStringList{u"--help=false"_s}), std::nullopt);
    EXPECT_EQ(check(FlagSet::upload, QStringList{u"-vh=false"_s} + profiled), std::nullopt);
    EXPECT_EQ(fakes.runs(u"rclone"_s).size(), qsizetype(std::size(rows)));
    EXPECT_FALSE(QFile::exists(profile));
}

FERROW_ON_BOTH_RCLONES(OptionsCheck);
