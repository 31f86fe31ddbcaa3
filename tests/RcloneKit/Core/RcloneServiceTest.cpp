/*
 * Checks how an RcloneSettings value turns into what an rclone run receives: the argument list,
 * the child environment, the printed form, the guard on operands and the time limit per
 * subcommand. Most tests start from settingsWith, change the fields they care about and compare
 * the returned value exactly, so the order of flags and PATH entries is part of the contract. The
 * last test turns to RemoteCommands and looks for copies left next to a configuration file, using
 * real files in temporary directories.
 */
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Remotes/RemoteCommands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;

namespace {

// Fields not set here keep their defaults, and tests rely on that, for instance on there being no
// configPassword. A config of std::nullopt means no path was given, while QString() is a path that
// is given but empty.
RcloneSettings settingsWith(std::optional<QString> config = std::nullopt, QStringList extra = {})
{
    RcloneSettings s;
    s.executable = QStringLiteral("/usr/bin/rclone");
    s.configPath = std::move(config);
    s.extraFlags = std::move(extra);
    return s;
}

} // namespace

TEST(RcloneServiceLine, GlobalAndUserFlagsFollowTheCommand)
{
    RcloneSettings s = settingsWith(QStringLiteral("/x/rclone.conf"), {"--fast-list"});
    s.uploadFlags = {"--drive-chunk-size", "64M"};
    s.downloadFlags = {"--multi-thread-streams", "2"};
    const RcloneService service(s);
    // The expected order is the command's own words, the two fixed flags, --config, the extra
    // flags, then the flags of the requested set. downloadFlags is filled in as well, so a mix-up
    // between the sets would show here.
    EXPECT_EQ(service.commandLine({"lsf", "r:"}, {FlagSet::upload}),
              (QStringList{"lsf", "r:", "--ask-password=false", "--use-json-log", "--config",
                           "/x/rclone.conf", "--fast-list", "--drive-chunk-size", "64M"}));
    EXPECT_EQ(service.commandLine({"lsf", "r:"}),
              (QStringList{"lsf", "r:", "--ask-password=false", "--use-json-log", "--config",
                           "/x/rclone.conf", "--fast-list"}));

    // A config path that is present but empty adds no --config, which would otherwise take the
    // next word as its value.
    EXPECT_EQ(RcloneService(settingsWith(QString())).commandLine({"version"}),
              (QStringList{"version", "--ask-password=false", "--use-json-log"}));
    // The true in the braces asks for a line without filters: --exclude goes together with its
    // value *.tmp, while --fast-list stays.
    EXPECT_EQ(RcloneService(settingsWith(std::nullopt, {"--exclude", "*.tmp", "--fast-list"}))
                  .commandLine({"deletefile", "r:x"}, {FlagSet::common, true}),
              (QStringList{"deletefile", "r:x", "--ask-password=false", "--use-json-log", "--fast-list"}));
}

TEST(RcloneServiceLine, WithoutFiltersDropsEachFilterAndItsValue)
{
    // A filter's value is either joined by "=" or is the next word, and both forms must go whole.
    // In the first row --exclude takes *.tmp with it, --min-size=10M goes alone, -f takes rule,
    // and the closing --include has no value to take. --filtered merely resembles a filter name
    // and is kept.
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{"--exclude", "*.tmp", "--min-size=10M", "-f", "rule", "--fast-list", "--include"}, {"--fast-list"}},
        {{"--files-from0", "list", "--metadata-filter-from=x", "--checksum"}, {"--checksum"}},
        {{"--exclude-if-present", ".nobackup", "-v", "--max-age", "1d"}, {"-v"}},
        {{"--filtered", "--exclude=a=b", "--bwlimit", "1M"}, {"--filtered", "--bwlimit", "1M"}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RcloneService::withoutFilters(c.in), c.out) << c.in.join(' ').toStdString();
    // Pins the size of the list, so adding or removing a filter flag means changing this number
    // too.
    EXPECT_EQ(RcloneService::filterFlags().size(), 22);
}

TEST(RcloneServiceLine, EnvironmentCompletesPathAndCarriesThePassword)
{
    // The caller's PATH entries come first in their own order, then the standard directories not
    // yet present. "/usr/bin::/custom" loses its empty entry, and /usr/bin is not repeated among
    // the additions.
    const struct {
        std::optional<QString> path;
        const char* expected;
    } cases[] = {
        {QStringLiteral("/usr/bin::/custom"),
         "/usr/bin:/custom:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/bin:/usr/sbin:/sbin"},
        {std::nullopt, "/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
        {QStringLiteral("/sbin:/opt/x"),
         "/sbin:/opt/x:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin"},
    };
    for (const auto& c : cases) {
        QProcessEnvironment base;
        base.insert(QStringLiteral("HOME"), QStringLiteral("/home/ann"));
        if (c.path)
            base.insert(QStringLiteral("PATH"), *c.path);
        const QProcessEnvironment env = RcloneService(settingsWith()).environment(base);
        EXPECT_EQ(env.value(QStringLiteral("PATH")), QString::fromLatin1(c.expected));
        EXPECT_EQ(env.value(QStringLiteral("HOME")), QStringLiteral("/home/ann"));
        EXPECT_FALSE(env.contains(QStringLiteral("RCLONE_CONFIG_PASS")));
    }

    RcloneSettings locked = settingsWith();
    // An empty password still counts as set, so the variable must exist with an empty value. The
    // fallback "x" would be returned if it were absent, which tells the two cases apart.
    locked.configPassword = QString();
    EXPECT_EQ(RcloneService(locked)
                  .environment(QProcessEnvironment())
                  .value(QStringLiteral("RCLONE_CONFIG_PASS"), "x"),
              QString());
    locked.configPassword = QStringLiteral("s3cret");
    EXPECT_EQ(
        RcloneService(locked).environment(QProcessEnvironment()).value(QStringLiteral("RCLONE_CONFIG_PASS")),
        QStringLiteral("s3cret"));
}

TEST(RcloneServiceLine, PrintedSettingsNeverHoldThePassword)
{
    RcloneSettings s = settingsWith(QStringLiteral("/x/rclone.conf"), {"--fast-list"});
    s.configPassword = QStringLiteral("s3cret");
    s.transfers = 3;
    // The whole text is compared, so a newly printed field has to be added here. The password
    // appears as "hidden", whatever its value.
    EXPECT_EQ(s.description(),
              QStringLiteral(
                  "RcloneSettings(executable: /usr/bin/rclone, configPath: /x/rclone.conf, configPassword: "
                  "hidden, transfers: 3, extraFlags: [\"--fast-list\"], downloadFlags: [], uploadFlags: [], "
                  "speedFlags: [])"));
    QString debugged;
    // The temporary QDebug ends with this statement, so the text is complete before it is read;
    // trimmed() below removes the space QDebug may add after an item.
    QDebug(&debugged) << s;
    EXPECT_EQ(debugged.trimmed(), s.description());
    s.configPassword.reset();
    s.configPath.reset();
    EXPECT_TRUE(s.description().contains(QStringLiteral("configPath: none, configPassword: none")));
}

TEST(RcloneServiceLine, OperandsNeverReadAsFlags)
{
    // A leading dash is defused with "./", which names the same local file. Dashes further along,
    // as in /home/ann/-x or drive:-notes, need no change.
    EXPECT_EQ(RcloneService::operand(QStringLiteral("-rf")), QStringLiteral("./-rf"));
    EXPECT_EQ(RcloneService::operand(QStringLiteral("--config/x")), QStringLiteral("./--config/x"));
    EXPECT_EQ(RcloneService::operand(QStringLiteral("/home/ann/-x")), QStringLiteral("/home/ann/-x"));
    EXPECT_EQ(RcloneService::operand(QStringLiteral("drive:-notes")), QStringLiteral("drive:-notes"));
    EXPECT_EQ(RcloneService::operand(QStringLiteral(":local:/tmp")), QStringLiteral(":local:/tmp"));
    // Here the dash starts the part before the colon. Putting "./" in front would turn the remote
    // into a local path, so operand throws instead.
    EXPECT_THROW(RcloneService::operand(QStringLiteral("-drive:folder")), RcloneError);
    EXPECT_THROW(RcloneService::operand(QStringLiteral("--x:")), RcloneError);
}

TEST(RcloneServiceLine, OneShotLimitsByKind)
{
    const RcloneLimits limits;
    EXPECT_EQ(limits.of(QStringLiteral("version")), limits.quick);
    EXPECT_EQ(limits.of(QStringLiteral("listremotes")), limits.quick);
    EXPECT_EQ(limits.of(QStringLiteral("mkdir")), limits.change);
    EXPECT_EQ(limits.of(QStringLiteral("lsjson")), limits.walk);
    // An empty subcommand gets walk, the longest of the three limits.
    EXPECT_EQ(limits.of(QString()), limits.walk);
    EXPECT_LT(limits.quick, limits.change);
    EXPECT_LT(limits.change, limits.walk);
}

TEST(RcloneServiceLine, LeftBehindCopiesBesideTheConfiguration)
{
    // A name counts when ".old" or digits directly follow rclone.conf. A dot before the digits,
    // another suffix, the configuration itself or a copy of a different file does not.
    const struct {
        const char* beside;
        bool found;
    } cases[] = {{"rclone.conf.old", true}, {"rclone.conf.old-2", true}, {"rclone.conf12", true},
                 {"rclone.conf.12", false}, {"rclone.conf.bak", false},  {"rclone.conf", false},
                 {"other.conf.old", false}};
    for (const auto& c : cases) {
        // Each row gets its own directory, so a file from an earlier row cannot affect the answer.
        // Opening for writing is enough to create the file; it stays empty.
        QTemporaryDir dir;
        QFile file(dir.filePath(QString::fromLatin1(c.beside)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(RemoteCommands::leftBehind(dir.filePath(QStringLiteral("rclone.conf"))), c.found)
            << c.beside;
    }
    // A directory that does not exist gives false rather than an error.
    EXPECT_FALSE(RemoteCommands::leftBehind(QStringLiteral("/nowhere/at/all/rclone.conf")));
}
