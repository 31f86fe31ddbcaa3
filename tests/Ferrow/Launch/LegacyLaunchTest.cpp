// The real program as a person's first launch, in a throw-away home where the
// former edition left its settings and its folder: the launch imports them
// once, before the window reads any setting, and the next launch imports
// nothing more.

#include "support/HomeEnvironment.h"
#include "support/QStringPrinter.h"
#include "support/RealRclone.h"
#include "support/TempRcloneConfig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

class LegacyLaunch : public ::testing::Test {
protected:
    void SetUp() override
    {
        FERROW_NEED_RCLONE(FerrowTest::RealRclone::debian);
        ASSERT_TRUE(home.isValid());
        for (const char* folder : {"config/Ferrow", "data", "state/Ferrow/logs", "cache", "runtime"}) {
            ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
            ::chmod(QFile::encodeName(home.filePath(QString::fromLatin1(folder))).constData(), 0700);
        }
    }

    void write(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    }
    QByteArray read(const QString& relative) const
    {
        QFile file(home.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Every file of the journal, in case a launch began a new one.
    QString log() const
    {
        QString all;
        const QDir logs(home.filePath(u"state/Ferrow/logs"_s));
        for (const QString& name : logs.entryList({u"ferrow*.log"_s}, QDir::Files, QDir::Name))
            all += QString::fromUtf8(read(u"state/Ferrow/logs/"_s + name));
        return all;
    }

    QProcessEnvironment environment() const { return FerrowTest::homeEnvironment(QDir(home.path())); }

    // One launch, as far as its import's journal line, then the session's end;
    // gives that line.
    QString launch(int nth)
    {
        QProcess ferrow;
        ferrow.setProcessEnvironment(environment());
        ferrow.start(QStringLiteral(FERROW_EXECUTABLE), {});
        EXPECT_TRUE(ferrow.waitForStarted());
        const auto imports = [&] { return log().split(u'\n').filter(u" app.legacy_import "_s); };
        const bool seen = QTest::qWaitFor([&] { return imports().size() >= nth; }, 30'000);
        EXPECT_TRUE(seen) << ferrow.readAllStandardError().toStdString() << log().toStdString();
        ::kill(static_cast<pid_t>(ferrow.processId()), SIGTERM);
        if (!ferrow.waitForFinished(30'000)) {
            ADD_FAILURE() << "Ferrow did not end: " << log().toStdString();
            ferrow.kill();
            ferrow.waitForFinished(10'000);
        }
        return imports().value(nth - 1);
    }

    FerrowTest::TempRcloneConfig config;
    QTemporaryDir home;
};

} // namespace

TEST_F(LegacyLaunch, TheFirstLaunchImportsOnceAndTheNextDoesNothing)
{
    write(u"config/halvane/brennic.conf"_s, "[General]\n"
                                            "simultaneousJobs=3\n"
                                            "transfers=7\n"
                                            "googleToken=ya29.a0AfB-kept-out\n"
                                            "uploadOptions=--sftp-pass hunter2\n"
                                            "downloadFolder=/home/me/Photos\n");
    write(u"data/Brennic/Reports/report.txt"_s, "report");
    write(u"data/Brennic/rclone/rclone"_s, "the old edition's own rclone");
    // This edition's own settings: its rclone, no work of its own on the network,
    // and transfers of its own that the import must not change.
    write(u"config/Ferrow/ferrow.json"_s,
          QJsonDocument(
              QJsonObject{{u"configPath"_s, config.configPath()},
                          {u"rclonePath"_s, FerrowTest::rcloneProgram(FerrowTest::RealRclone::debian)},
                          {u"keepRcloneUpdated"_s, false},
                          {u"keepFerrowUpdated"_s, false},
                          {u"sendLog"_s, false},
                          {u"detectAccounts"_s, false},
                          {u"transfers"_s, 4}})
              .toJson());

    const QString first = launch(1);
    EXPECT_TRUE(first.contains(u"outcome=imported settings=2 files=1"_s)) << first.toStdString();
    const QJsonObject settings = QJsonDocument::fromJson(read(u"config/Ferrow/ferrow.json"_s)).object();
    EXPECT_EQ(settings.value(u"simultaneousJobs"_s), QJsonValue(3))
        << "a number in the INI file is a number here";
    EXPECT_EQ(settings.value(u"downloadFolder"_s), QJsonValue(u"/home/me/Photos"_s));
    EXPECT_EQ(settings.value(u"transfers"_s), QJsonValue(4));
    EXPECT_EQ(settings.value(u"migratedFrom"_s), QJsonValue(u"halvane.brennic"_s));
    EXPECT_FALSE(settings.contains(u"googleToken"_s));
    EXPECT_FALSE(settings.contains(u"uploadOptions"_s));
    EXPECT_EQ(read(u"data/Ferrow/Reports/report.txt"_s), "report");
    EXPECT_NE(read(u"data/Ferrow/rclone/rclone"_s), "the old edition's own rclone");
    EXPECT_FALSE(log().contains(u"hunter2"_s) || log().contains(u"kept-out"_s));

    write(u"data/Brennic/Reports/later.txt"_s, "later");
    const QString second = launch(2);
    EXPECT_TRUE(second.contains(u"outcome=alreadyImported"_s)) << second.toStdString();
    EXPECT_FALSE(QFile::exists(home.filePath(u"data/Ferrow/Reports/later.txt"_s)));
}

// No earlier Linux edition shipped, so this is the launch nearly everyone has: it looks, says so once
// in the journal and leaves no marker, so that a former edition's files found later are still taken.
TEST_F(LegacyLaunch, ALaunchThatFindsNothingSaysSoOnceAndLeavesNoMarker)
{
    write(u"config/Ferrow/ferrow.json"_s,
          QJsonDocument(
              QJsonObject{{u"configPath"_s, config.configPath()},
                          {u"rclonePath"_s, FerrowTest::rcloneProgram(FerrowTest::RealRclone::debian)},
                          {u"keepRcloneUpdated"_s, false},
                          {u"keepFerrowUpdated"_s, false},
                          {u"sendLog"_s, false},
                          {u"detectAccounts"_s, false}})
              .toJson());

    const QString line = launch(1);
    EXPECT_TRUE(line.contains(u"outcome=nothingToImport"_s)) << line.toStdString();
    EXPECT_EQ(log().split(u'\n').filter(u" app.legacy_import "_s).size(), 1);
    const QJsonObject settings = QJsonDocument::fromJson(read(u"config/Ferrow/ferrow.json"_s)).object();
    EXPECT_FALSE(settings.contains(u"migratedFrom"_s));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(u"data/Ferrow/Reports"_s)));
}
