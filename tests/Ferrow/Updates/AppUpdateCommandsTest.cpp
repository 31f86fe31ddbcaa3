#include "Ferrow/Updates/AppUpdateCommands.h"

#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

struct Seen {
    QStringList printed;
    QStringList finished;
};

AppUpdateCommands::Context contextFor(Seen& seen, const QString& version = u"3.1.0"_s)
{
    AppUpdateCommands::Context context;
    context.version = version;
    context.thisApp = [] { return u"/opt/portable/Ferrow"_s; };
    context.dataFolder = [] { return u"/home/someone/.local/share"_s; };
    context.print = [&seen](const QString& text) { seen.printed.append(text); };
    context.finish = [&seen](const QString& oldApp, qint64 oldPid, const QString& thisApp) {
        seen.finished = {oldApp, QString::number(oldPid), thisApp};
        return 0;
    };
    return context;
}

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

} // namespace

TEST(AppUpdateCommands, EachSwitchPrintsItsAnswerAndExitStatus)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(u"good/Ferrow"_s);
    const QString other = dir.filePath(u"other/Ferrow"_s);
    writeInstall(good, u"3.2"_s);
    writeInstall(other, u"three"_s);

    const struct {
        QStringList arguments;
        std::optional<int> status;
        QStringList printed;
    } rows[] = {
        // The launch goes on.
        {{u"ferrow"_s}, std::nullopt, {}},
        {{u"ferrow"_s, u"--update-testrun"_s}, std::nullopt, {}},
        {{u"ferrow"_s, u"--after-update"_s}, std::nullopt, {}},
        {{u"ferrow"_s, u"--verbose"_s, u"--update-selfcheck"_s}, std::nullopt, {}},
        {{u"ferrow"_s, u"--update-selfcheck=1"_s}, std::nullopt, {}},
        {{u"ferrow"_s, u"--Update-Selfcheck"_s}, std::nullopt, {}},
        // The modes.
        {{u"ferrow"_s, u"--update-selfcheck"_s, u"more"_s}, 0, {u"ok 3.1.0"_s}},
        {{u"ferrow"_s, u"--update-compare"_s, u"1.2"_s, u"1.10"_s}, 0, {u"-1"_s}},
        {{u"ferrow"_s, u"--update-compare"_s, u"1.10"_s, u"1.2"_s, u"0.1"_s}, 0, {u"1"_s}},
        {{u"ferrow"_s, u"--update-compare"_s, u"1.2"_s, u"1.2.0"_s}, 0, {u"0"_s}},
        {{u"ferrow"_s, u"--update-compare"_s, u"1.2"_s}, 2, {}},
        {{u"ferrow"_s, u"--update-compare"_s, u"1.2"_s, u"latest"_s}, 2, {}},
        {{u"ferrow"_s, u"--update-verify"_s, good, u"more"_s}, 0, {u"ok"_s}},
        {{u"ferrow"_s, u"--update-verify"_s, other}, 1, {u"refused: it says version three, not a version"_s}},
        {{u"ferrow"_s, u"--update-verify"_s, dir.filePath(u"nothing"_s)},
         1,
         {u"refused: it is another program"_s}},
        {{u"ferrow"_s, u"--update-verify"_s}, 2, {}},
        {{u"ferrow"_s, u"--finish-update"_s, good}, 2, {}},
        {{u"ferrow"_s, u"--finish-update"_s, good, u"12a"_s}, 2, {}},
        {{u"ferrow"_s, u"--finish-update"_s, good, u""_s}, 2, {}},
        {{u"ferrow"_s, u"--finish-update"_s, good, u"2147483648"_s}, 2, {}},
        {{u"ferrow"_s, u"--finish-update"_s, good, u"99999999999999999999999"_s}, 2, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        Seen seen;
        EXPECT_EQ(AppUpdateCommands::runIfRequested(row.arguments, contextFor(seen)), row.status);
        EXPECT_EQ(seen.printed, row.printed);
        EXPECT_TRUE(seen.finished.isEmpty());
    }
}

TEST(AppUpdateCommands, FinishUpdateHandsItsOperandsToTheHandOver)
{
    Seen seen;
    EXPECT_EQ(
        AppUpdateCommands::runIfRequested({u"ferrow"_s, u"--finish-update"_s, u"/opt/portable/Old Ferrow"_s,
                                           u"+4242"_s, u"--update-testrun"_s},
                                          contextFor(seen)),
        0);
    EXPECT_EQ(seen.finished,
              (QStringList{u"/opt/portable/Old Ferrow"_s, u"4242"_s, u"/opt/portable/Ferrow"_s}));
    EXPECT_TRUE(seen.printed.isEmpty());

    // A copy without a version of its own still answers, so that its check fails on the version.
    EXPECT_EQ(AppUpdateCommands::runIfRequested({u"ferrow"_s, u"--update-selfcheck"_s}, contextFor(seen, {})),
              0);
    EXPECT_EQ(seen.printed, QStringList{u"ok ?"_s});
}

TEST(AppUpdateCommands, ProcessNumbersAreSigned32BitDecimals)
{
    const struct {
        QString text;
        std::optional<qint32> number;
    } rows[] = {
        {u"0"_s, 0},
        {u"-1"_s, -1},
        {u"+17"_s, 17},
        {u"2147483647"_s, 2147483647},
        {u"-2147483648"_s, std::numeric_limits<qint32>::min()},
        {u"2147483648"_s, std::nullopt},
        {u"+"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u" 12"_s, std::nullopt},
        {u"0x10"_s, std::nullopt},
        {u"1_000"_s, std::nullopt},
        {u"--1"_s, std::nullopt},
        {u"١٢"_s, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AppUpdateCommands::processNumber(row.text), row.number) << row.text.toStdString();
}

TEST(AppUpdateCommands, ConfigTellsTheMirrorTheFolderAndTheTimes)
{
    Seen seen;
    EXPECT_EQ(
        AppUpdateCommands::runIfRequested({u"ferrow"_s, u"--update-config"_s, u"x"_s}, contextFor(seen)), 0);
    ASSERT_EQ(seen.printed.size(), 1);
    const QStringList lines = seen.printed.first().split(u'\n');
    ASSERT_EQ(lines.size(), 4);
    // A build made without mirrors names none.
    EXPECT_TRUE(lines[0] == u"url=none"_s || lines[0].startsWith(u"url=https://"_s))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], u"home=/home/someone/.local/share/Ferrow/App Update"_s);
    EXPECT_EQ(lines[2], u"idle=300.0"_s);
    EXPECT_EQ(lines[3], u"production=1"_s);
}
