#include "RcloneKit/Journal/JournalFacts.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

TEST(JournalFacts, ReadsTheMachineFromItsFiles)
{
    QTemporaryDir dir;
    JournalFacts::Sources sources{dir.path() + u"/sys"_s, dir.path() + u"/proc"_s, true};
    auto put = [&](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    EXPECT_EQ(JournalFacts::model(sources), std::nullopt);
    EXPECT_EQ(JournalFacts::system(sources).at(3).value, JournalValue::word(u"unknown"_s));
    put(sources.procRoot + u"/device-tree/model"_s, QByteArray("Raspberry Pi 4\0", 15));
    EXPECT_EQ(JournalFacts::model(sources), u"Raspberry Pi 4"_s);
    put(sources.sysRoot + u"/class/dmi/id/product_name"_s, "ThinkPad X1\n");
    EXPECT_EQ(JournalFacts::model(sources), u"ThinkPad X1"_s);

    EXPECT_EQ(JournalFacts::sysctlString(u"kernel.nothing"_s, sources), std::nullopt);
    put(sources.procRoot + u"/sys/kernel/zero"_s, QByteArray("\0abc", 4));
    EXPECT_EQ(JournalFacts::sysctlString(u"kernel.zero"_s, sources), QString());
    EXPECT_EQ(JournalFacts::sysctlString(u"../x"_s, sources), std::nullopt);

    put(sources.procRoot + u"/uptime"_s, "7200.00 100.00\n");
    const JournalFields facts = JournalFacts::system(sources);
    QStringList keys;
    for (const JournalField& f : facts)
        keys << f.key;
    EXPECT_EQ(keys, (QStringList{u"macos"_s, u"arch"_s, u"rosetta"_s, u"model"_s, u"cores"_s, u"memory_gb"_s,
                                 u"locale"_s, u"uptime_h"_s, u"low_power"_s, u"thermal"_s}));
    EXPECT_EQ(facts.at(7).value, JournalValue::number(2.0));
    EXPECT_EQ(facts.at(8).value, JournalValue::boolean(true));
    EXPECT_EQ(facts.at(9).value, JournalValue::word(u"unknown"_s));
    EXPECT_GT(facts.at(4).value.toInt(), 0);
    EXPECT_EQ(facts.at(2).value, JournalValue::boolean(false));
    // The build's architecture in the journal's own words, not rclone's ("amd64").
#if defined(__x86_64__)
    EXPECT_EQ(facts.at(1).value, JournalValue::word(u"x86_64"_s));
#elif defined(__aarch64__)
    EXPECT_EQ(facts.at(1).value, JournalValue::word(u"arm64"_s));
#endif
}

TEST(JournalFacts, LogFolderFollowsTheStateFolderAndCreatesNothing)
{
    QProcessEnvironment env;
    EXPECT_EQ(JournalFacts::logFolder(u"Ferrow"_s, env, u"/home/me"_s), u"/home/me/.local/state/Ferrow/logs");
    env.insert(u"XDG_STATE_HOME"_s, u"relative/state"_s);
    EXPECT_EQ(JournalFacts::logFolder(u"Ferrow"_s, env, u"/home/me"_s), u"/home/me/.local/state/Ferrow/logs");
    env.insert(u"XDG_STATE_HOME"_s, u"/var/lib/me/state"_s);
    EXPECT_EQ(JournalFacts::logFolder(u"Ferrow"_s, env, u"/home/me"_s), u"/var/lib/me/state/Ferrow/logs");
    EXPECT_FALSE(QFileInfo::exists(u"/var/lib/me/state"_s));
    QTemporaryDir dir;
    EXPECT_GT(JournalFacts::freeDiskBytes(dir.path() + u"/not/yet/there"_s).value_or(-1), 0);
}
