// rclone saves an SFTP remote one key at a time. A process adding or editing one is killed (SIGKILL)
// after each key lands, on both real rclones, and the next launch's recovery leaves the remote as it
// was before (an add removed, an edit's earlier keys back, its stored password never lost), or, once
// the last key (the password) landed, as the change made it.
#include "RcloneKit/Setup/PendingSignIns.h"
#include "RcloneKit/Setup/RemoteSetup.h"

#include "support/ProcessProbe.h"
#include "support/QStringPrinter.h"
#include "support/RcloneRuns.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using FerrowTest::runTask;

namespace {

// Set in the copy of this program that the kill test starts: the rclone program, its version, the
// configuration, the pending file and the change ("add", "to_password", "to_key").
constexpr const char* kChild = "FERROW_SERVER_SETUP_CHILD";

const QString kName = u"nas"_s;
const QString kNewPassword = u"n3w pass-word"_s;

ServerRemote changed(const QString& what)
{
    if (what == u"add"_s)
        return {u"nas.example"_s, u"2222"_s, u"deploy"_s, ServerAuth::password(kNewPassword), false};
    if (what == u"to_password"_s)
        return {u"new.example"_s, u"2200"_s, u"newuser"_s, ServerAuth::password(kNewPassword), true};
    return {u"new.example"_s, u"2200"_s, u"newuser"_s, ServerAuth::keyFile(u"/keys/new"_s), true};
}

// The copy that is killed: it makes the change as the setup sheet does, noting it first.
TEST(ServerSetupChild, ChangesTheServerUntilKilled)
{
    const QStringList parts = qEnvironmentVariable(kChild).split(u'\n');
    if (parts.size() != 5)
        GTEST_SKIP() << "only in the copy the kill test starts";
    RcloneSettings settings;
    settings.executable = parts.at(0);
    settings.features = RcloneFeatures::of(parts.at(1));
    settings.configPath = parts.at(2);
    const RcloneService service(settings);
    const QString& what = parts.at(4);
    if (what == u"add"_s)
        runTask(RemoteSetup::createServer(service, kName, u"NAS"_s, changed(what), {}, parts.at(3)), 120s);
    else
        runTask(RemoteSetup::updateServer(service, kName, changed(what), {}, parts.at(3)), 120s);
}

using Section = QHash<QString, QString>;

// How many of the wanted values the section holds.
int landedOf(const Section& section, const Section& wanted)
{
    int n = 0;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        n += section.contains(it.key()) && section.value(it.key()) == it.value();
    return n;
}

class ServerSetupKills : public FerrowTest::RcloneRuns {
protected:
    void SetUp() override
    {
        RcloneRuns::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Every save reads and writes the whole file: a long one leaves time to kill between two keys.
        QList<QPair<QString, QString>> padding;
        for (int i = 0; i < 25000; ++i)
            padding.append({u"k%1"_s.arg(i, 5, 10, QChar(u'0')), u"padding value %1"_s.arg(i)});
        config.addRemote(u"pad"_s, u"local"_s, padding);
    }

    RcloneService service() const { return RcloneService(settings); }
    QString pending() const { return m_dir.filePath(PendingSignIns::fileName()); }

    // The remote's section as the file holds it now; empty when there is none.
    Section fileSection() const { return sectionIn(config.configPath()); }
    Section sectionIn(const QString& path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray text = file.readAll();
        const qsizetype start = text.indexOf("\n[" + kName.toUtf8() + "]\n");
        if (start < 0)
            return {};
        Section out;
        const QList<QByteArray> lines = text.mid(start + kName.size() + 4).split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith('['))
                break;
            const qsizetype eq = line.indexOf(" = ");
            if (eq > 0)
                out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 3)));
            else if (line.endsWith(" ="))
                out.insert(QString::fromUtf8(line.chopped(2)), QString());
        }
        return out;
    }
    // The section rclone reads, keys of empty value left out (rclone reads them as unset).
    Section dumped() const
    {
        const auto dump = FerrowTest::runRealRclone(config, {u"config"_s, u"dump"_s}, program());
        const QJsonObject section = QJsonDocument::fromJson(dump.output).object().value(kName).toObject();
        Section out;
        for (auto it = section.begin(); it != section.end(); ++it)
            if (!it.value().toString().isEmpty())
                out.insert(it.key(), it.value().toString());
        return out;
    }
    QString revealed(const QString& stored) const
    {
        return FerrowTest::revealedBy(config, stored, program());
    }
    // What each kill starts from: the configuration as it is now.
    void startHere()
    {
        QFile file(config.configPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_start = file.readAll();
    }
    // rclone's own files beside the configuration: the new text it writes under a temporary name, the
    // copy it moves the configuration aside to.
    QStringList besideConfig() const
    {
        const QFileInfo info(config.configPath());
        QStringList out;
        for (const QString& entry : info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (entry != info.fileName() && entry.startsWith(info.fileName()))
                out.append(entry);
        return out;
    }
    void putBackStart()
    {
        // A kill leaves rclone's files beside: each kill starts without them.
        for (const QString& entry : besideConfig())
            QFile::remove(QFileInfo(config.configPath()).dir().filePath(entry));
        QFile file(config.configPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(m_start);
    }

    // Starts the change in a copy of this program and kills it once `landed` says that many of its
    // keys are in the file; gives how many were there once its rclone had gone too, or -1 when the
    // change ended first. rclone saves by moving the file aside and the new text into its place: a
    // kill between the two leaves no file (`m_cutInSave`), and the keys are counted in the copy moved
    // aside, which the recovery is to put back.
    int killAfter(const QString& what, int keys, const std::function<int(const Section&)>& landed)
    {
        putBackStart();
        QFile::remove(pending());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild),
                   QStringList{program(), version(), config.configPath(), pending(), what}.join(u'\n'));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {u"--gtest_filter=ServerSetupChild.ChangesTheServerUntilKilled"_s});
        EXPECT_TRUE(child.waitForStarted());
        bool seen = false;
        const bool reached = FerrowTest::waitFor(
            [&] {
                seen = landed(fileSection()) >= keys;
                return seen || child.state() == QProcess::NotRunning;
            },
            90s);
        // The last key may land just before the change ends by itself.
        const bool ended = !seen && landed(fileSection()) < keys;
        const qint64 pid = child.processId();
        if (child.state() != QProcess::NotRunning && pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished());
        EXPECT_TRUE(reached);
        // rclone follows its parent out.
        const QByteArray configArgument = config.configPath().toUtf8();
        EXPECT_TRUE(FerrowTest::waitFor(
            [&] {
                return FerrowTest::processesWhere([&](const QByteArray& line) {
                           return line.contains(configArgument) && !line.contains("gtest_filter");
                       })
                    .isEmpty();
            },
            20s));
        m_cutInSave = !QFileInfo::exists(config.configPath());
        if (ended || !m_cutInSave)
            return ended ? -1 : landed(fileSection());
        const QStringList beside = besideConfig();
        const QFileInfo info(config.configPath());
        QString movedAside;
        for (const QString& entry : beside)
            if (entry.startsWith(info.fileName() + u".old"_s) &&
                QFileInfo(info.dir().filePath(entry)).size() > 0)
                movedAside = info.dir().filePath(entry);
        EXPECT_FALSE(movedAside.isEmpty())
            << "no configuration, and beside it: " << beside.join(u' ').toStdString();
        return landed(sectionIn(movedAside));
    }
    PendingSignIns::Recovery recover()
    {
        EXPECT_EQ(PendingSignIns::read(pending()).size(), 1);
        const PendingSignIns::Recovery done = runTask(PendingSignIns::recover(service(), pending()), 60s);
        EXPECT_FALSE(QFile::exists(pending()));
        return done;
    }

    void editKilledAfterEachKey(const QString& what, const QList<QPair<QString, QString>>& keys,
                                const Section& wanted);

    QTemporaryDir m_dir;
    QByteArray m_start;
    bool m_cutInSave = false;
};

TEST_P(ServerSetupKills, AnAddKilledAfterAnyKeyIsRemovedUntilItsPasswordLanded)
{
    startHere();
    // type, description, host, user, port, disable_hashcheck, then the password.
    const auto landed = [](const Section& s) { return int(s.size()); };
    for (int keys = 1; keys <= 7; ++keys) {
        SCOPED_TRACE(keys);
        const int left = killAfter(u"add"_s, keys, landed);
        ASSERT_GE(left, keys);
        if (keys < 7) {
            EXPECT_LT(left, 7);
        }
        const PendingSignIns::Recovery done = recover();
        EXPECT_EQ(done.configPutBack, m_cutInSave);
        const Section after = dumped();
        if (keys < 7) {
            EXPECT_EQ(done.removed, 1);
            EXPECT_EQ(after, Section());
            continue;
        }
        EXPECT_EQ(done.leftAlone, 1);
        EXPECT_EQ(revealed(after.value(u"pass"_s)), kNewPassword);
        EXPECT_EQ(after.value(u"host"_s), u"nas.example"_s);
        EXPECT_EQ(after.value(u"disable_hashcheck"_s), u"true"_s);
    }
}

// Each edit changes five keys in one update, then the stored password: written through the menu for
// a password, dropped for a key file. Before the password changed, the earlier keys are put back; the
// stored password is never lost.
void ServerSetupKills::editKilledAfterEachKey(const QString& what, const QList<QPair<QString, QString>>& keys,
                                              const Section& wanted)
{
    config.addRemote(kName, u"sftp"_s, keys);
    startHere();
    const Section before = dumped();
    const bool toPassword = what == u"to_password"_s;
    const auto landed = [&](const Section& s) {
        const QString pass = s.value(u"pass"_s);
        const bool passDone = toPassword ? !pass.isEmpty() : s.contains(u"pass"_s) && pass.isEmpty();
        return landedOf(s, wanted) + (passDone ? 1 : 0);
    };
    for (int count = 1; count <= 6; ++count) {
        SCOPED_TRACE(count);
        const int left = killAfter(what, count, landed);
        ASSERT_GE(left, count);
        if (count < 6) {
            EXPECT_LT(left, 6);
        }
        const PendingSignIns::Recovery done = recover();
        EXPECT_EQ(done.configPutBack, m_cutInSave);
        const Section after = dumped();
        if (count < 6) {
            EXPECT_EQ(done.putBack, 1);
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(done.leftAlone, 1);
        Section expected{{u"type"_s, u"sftp"_s}};
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
            if (!it.value().isEmpty())
                expected.insert(it.key(), it.value());
        if (toPassword) {
            EXPECT_EQ(revealed(after.value(u"pass"_s)), kNewPassword);
            expected.insert(u"pass"_s, after.value(u"pass"_s));
        }
        EXPECT_EQ(after, expected);
    }
}

TEST_P(ServerSetupKills, AnEditToAPasswordKilledAfterAnyKeyIsPutBack)
{
    editKilledAfterEachKey(u"to_password"_s,
                           {{u"host"_s, u"old.example"_s},
                            {u"user"_s, u"olduser"_s},
                            {u"port"_s, u"2201"_s},
                            {u"key_file"_s, u"/keys/old"_s},
                            {u"disable_hashcheck"_s, u"true"_s}},
                           {{u"host"_s, u"new.example"_s},
                            {u"user"_s, u"newuser"_s},
                            {u"port"_s, u"2200"_s},
                            {u"key_file"_s, QString()},
                            {u"disable_hashcheck"_s, QString()}});
}

TEST_P(ServerSetupKills, AnEditToAKeyFileKilledAfterAnyKeyKeepsTheStoredPassword)
{
    const QString oldPass =
        QString::fromUtf8(FerrowTest::runRealRclone(config, {u"obscure"_s, u"old-pass"_s}, program()).output)
            .trimmed();
    editKilledAfterEachKey(u"to_key"_s,
                           {{u"host"_s, u"old.example"_s},
                            {u"user"_s, u"olduser"_s},
                            {u"port"_s, u"2201"_s},
                            {u"pass"_s, oldPass},
                            {u"disable_hashcheck"_s, u"true"_s}},
                           {{u"host"_s, u"new.example"_s},
                            {u"user"_s, u"newuser"_s},
                            {u"port"_s, u"2200"_s},
                            {u"key_file"_s, u"/keys/new"_s},
                            {u"disable_hashcheck"_s, QString()}});
}

FERROW_ON_BOTH_RCLONES(ServerSetupKills);

} // namespace
