// scripts/fetch-newest-rclone with apt-get and dpkg-deb stood in for: which mirror it takes from the
// machine's apt sources, that apt-get works on files of its own only, and that a second run with the
// program in place fetches nothing.

#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Creates missing parent directories and replaces earlier contents. A failed ASSERT returns from
// this helper only, so the calling test records the failure and carries on.
void write(const QString& path, const QByteArray& contents, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

// A file that can't be opened reads as empty, which is how a call log that was never written comes
// to mean "no calls".
QString read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QByteArray codename()
{
    // 17 is the length of "VERSION_CODENAME=". The rest of the line loses its quotes, so
    // VERSION_CODENAME="trixie" gives trixie.
    for (const QString& line : read(QStringLiteral("/etc/os-release")).split(u'\n'))
        if (line.startsWith(QLatin1String("VERSION_CODENAME=")))
            return line.mid(17).remove(u'"').toUtf8();
    return {};
}

// Asks the machine's own dpkg: the stubs are put on the PATH of the script's process, not of this
// one.
QString architecture()
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    dpkg.waitForFinished();
    return QString::fromUtf8(dpkg.readAllStandardOutput()).trimmed();
}

// The status is the script's exit code, or -1 when it did not exit normally.
struct ScriptRun {
    int status = -1;
    QString output;
    QString errors;
};

// Each test gets a new temporary directory holding the stubs, the apt sources, the cache and the
// call log. A test writes its sources, calls fetch() and then reads back what the script left in
// the cache and the log.
class FetchNewestRclone : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The sources are written for the release this machine runs, so without a codename there
        // is nothing to match. A fatal failure here keeps the test body from running.
        ASSERT_FALSE(codename().isEmpty()) << "no VERSION_CODENAME in /etc/os-release";
        // apt-get records its call and "downloads" a package; dpkg-deb unpacks a program that answers
        // as rclone does.
        write(stub("apt-get"),
              "#!/bin/sh\n"
              "echo \"apt-get $*\" >> \"$STUB_LOG\"\n"
              "case \" $* \" in *\" download \"*) echo deb > rclone_9.9.9-1_amd64.deb;; esac\n",
              true);
        // In "dpkg-deb -x package directory" the third argument is the target, so the program
        // lands in usr/bin below it. The doubled backslashes leave \n for the shell's printf to
        // turn into line breaks.
        write(stub("dpkg-deb"),
              "#!/bin/sh\n"
              "echo \"dpkg-deb $*\" >> \"$STUB_LOG\"\n"
              "mkdir -p \"$3/usr/bin\"\n"
              "printf '#!/bin/sh\\necho rclone v9.9.9\\n' > \"$3/usr/bin/rclone\"\n"
              "chmod +x \"$3/usr/bin/rclone\"\n",
              true);
    }

    QString stub(const char* name) const
    {
        return dir.filePath(QStringLiteral("stubs/") + QLatin1String(name));
    }
    QString sources(const QString& relative) const { return dir.filePath(QStringLiteral("apt/") + relative); }
    // Without an argument this is the cache directory itself, with no trailing slash.
    QString cache(const QString& relative = {}) const
    {
        return dir.filePath(QStringLiteral("cache")) + (relative.isEmpty() ? QString() : u'/' + relative);
    }
    QString calls() const { return read(dir.filePath(QStringLiteral("calls.log"))); }

    // Runs the script to its end with the fixture's directories passed in the environment. After
    // 30 seconds it is killed and the test marked as failed, but a result is still returned.
    ScriptRun fetch() const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The stubs come first so that they win over the real apt-get and dpkg-deb, while the
        // script still finds its other tools further along the PATH.
        env.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("stubs")) + u':' + env.value("PATH"));
        env.insert(QStringLiteral("STUB_LOG"), dir.filePath(QStringLiteral("calls.log")));
        env.insert(QStringLiteral("FERROW_NEWEST_RCLONE_DIR"), cache());
        env.insert(QStringLiteral("FERROW_APT_SOURCES"), dir.filePath(QStringLiteral("apt")));
        process.setProcessEnvironment(env);
        process.start((FerrowTest::sourceDir() + QStringLiteral("/scripts/fetch-newest-rclone")), {});
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the script did not finish";
        }
        // An exit code means something only after a normal exit.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(FetchNewestRclone, TakesTheMirrorOfThisReleaseFromEitherSourcesFormat)
{
    const QByteArray suite = codename();
    // Each case surrounds the wanted mirror with entries to pass over. The first has a commented
    // line and a "-security" suite ahead of it. The second has a .disabled file, a stanza with
    // "Enabled: no" and a deb-src stanza, then lists two addresses, of which the first is
    // expected.
    const struct {
        const char* name;
        QList<QPair<QString, QByteArray>> files;
        const char* mirror;
    } cases[] = {
        {"one-line list, security first",
         {{"sources.list",
           "# deb http://commented.example/debian " + suite +
               " main\ndeb http://security.example/debian-security " + suite +
               "-security main\ndeb [arch=amd64 signed-by=/k.gpg] http://one.example/debian " + suite +
               " main contrib\n"}},
         "http://one.example/debian"},
        {"deb822 file after a disabled and a source-only stanza",
         {{"sources.list.d/other.list.disabled", "deb http://disabled.example/debian " + suite + " main\n"},
          {"sources.list.d/debian.sources",
           "Types: deb\nURIs: http://off.example/debian\nSuites: " + suite +
               "\nEnabled: no\nComponents: main\n\n"
               "Types: deb-src\nURIs: http://src.example/debian\nSuites: " +
               suite +
               "\nComponents: main\n\n"
               "Types: deb\n# a comment inside the stanza\nURIs: http://two.example/debian "
               "http://spare.example/debian\nSuites: " +
               suite + " " + suite + "-updates\nComponents: main\nSigned-By: /k.gpg\n"}},
         "http://two.example/debian"},
    };
    // Both cases share one fixture, so sources, cache and log are cleared each time. A program
    // left in the cache would keep the next case from fetching, and old log lines would break the
    // exact comparison of calls.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.filePath(QStringLiteral("apt"))).removeRecursively();
        QDir(cache()).removeRecursively();
        QFile::remove(dir.filePath(QStringLiteral("calls.log")));
        for (const auto& [path, text] : c.files)
            write(sources(path), text);

        const ScriptRun first = fetch();
        ASSERT_EQ(first.status, 0) << first.errors.toStdString();
        const QString program = cache(QStringLiteral("unpacked/usr/bin/rclone"));
        // Only the last line of the output has to be the program's path; the script may print
        // other lines before it.
        EXPECT_EQ(first.output.trimmed().section(u'\n', -1), program);
        EXPECT_TRUE(first.errors.contains(QLatin1String("rclone v9.9.9"))) << first.errors.toStdString();
        // Only the address is carried over from the machine's sources. The first case's own
        // options and its contrib component must not appear: architecture, keyring, unstable and
        // main are set afresh.
        EXPECT_EQ(read(cache(QStringLiteral("sources.list"))).trimmed(),
                  QStringLiteral("deb [arch=%1 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %2 "
                                 "unstable main")
                      .arg(architecture(), QString::fromLatin1(c.mirror)));

        // apt-get reads the machine's settings but a sources file, lists and caches of its own only,
        // and runs none of the system's update hooks.
        const QString aptConf = read(cache(QStringLiteral("apt.conf")));
        for (const QString& line :
             {QStringLiteral("Dir::Etc::sourcelist \"%1\";").arg(cache(QStringLiteral("sources.list"))),
              QStringLiteral("Dir::Etc::sourceparts \"-\";"),
              QStringLiteral("Dir::State::Lists \"%1\";").arg(cache(QStringLiteral("lists"))),
              QStringLiteral("Dir::Cache \"%1\";").arg(cache(QStringLiteral("apt"))),
              QStringLiteral("#clear APT::Update::Post-Invoke-Success;")})
            EXPECT_TRUE(aptConf.contains(line)) << line.toStdString();
        const QString conf = cache(QStringLiteral("apt.conf"));
        // Compares the whole log, so order and number of calls count too. The apt-get stub drops
        // its package in the working directory, so the download/ path also shows where the script
        // ran it.
        EXPECT_EQ(calls(),
                  QStringLiteral("apt-get -q -c %1 update\napt-get -q -c %1 download rclone/unstable\n"
                                 "dpkg-deb -x %2 %3\n")
                      .arg(conf, cache(QStringLiteral("download/rclone_9.9.9-1_amd64.deb")),
                           cache(QStringLiteral("unpacked"))));

        // With the program in place, the second run fetches nothing.
        const ScriptRun second = fetch();
        EXPECT_EQ(second.status, 0);
        EXPECT_EQ(second.output.trimmed(), program);
        // The log still holds the three lines of the first run and nothing more.
        EXPECT_EQ(calls().count(u'\n'), 3);
    }
}

TEST_F(FetchNewestRclone, WithoutADebianMirrorNothingIsFetched)
{
    // This suite ends in the codename without being equal to it, so a search for the codename
    // anywhere in the suite would wrongly accept the entry.
    write(sources(QStringLiteral("sources.list.d/cloud.list")),
          "deb https://packages.example/apt cloud-sdk-" + codename() + " main\n");
    write(sources(QStringLiteral("sources.list.d/node.sources")),
          "Types: deb\nURIs: https://node.example/node_20.x\nSuites: nodistro\nComponents: main\n");
    const ScriptRun run = fetch();
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.errors.contains(QLatin1String("no Debian mirror"))) << run.errors.toStdString();
    // An empty log means the script gave up before its first apt-get call, not after a failed
    // download.
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_FALSE(QFile::exists(cache(QStringLiteral("unpacked/usr/bin/rclone"))));
}
