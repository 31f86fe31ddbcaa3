#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Core/RcloneError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace RcloneKit;
using Kind = JobPlan::Kind;

namespace {

RcloneSettings settingsWith(std::optional<QString> config = std::nullopt, QStringList extra = {})
{
    RcloneSettings s;
    s.executable = QStringLiteral("/usr/bin/rclone");
    s.configPath = std::move(config);
    s.extraFlags = std::move(extra);
    return s;
}

JobPlan plan(Kind kind, QStringList arguments, bool keeps = false, bool records = false)
{
    JobPlan p;
    p.id = QUuid(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    p.kind = kind;
    p.arguments = std::move(arguments);
    p.source = p.arguments.value(1);
    p.destination = p.arguments.value(2);
    p.keepsExisting = keeps;
    p.recordsFiles = records;
    return p;
}

} // namespace

TEST(RcloneServiceLine, GlobalAndUserFlagsFollowTheCommand)
{
    RcloneSettings s = settingsWith(QStringLiteral("/x/rclone.conf"), {"--fast-list"});
    s.uploadFlags = {"--drive-chunk-size", "64M"};
    s.downloadFlags = {"--multi-thread-streams", "2"};
    const RcloneService service(s);
    EXPECT_EQ(service.commandLine({"lsf", "r:"}, Kind::upload, false),
              (QStringList{"lsf", "r:", "--ask-password=false", "--use-json-log", "--config",
                           "/x/rclone.conf", "--fast-list", "--drive-chunk-size", "64M"}));
    EXPECT_EQ(service.commandLine({"lsf", "r:"}, Kind::delete_, false),
              (QStringList{"lsf", "r:", "--ask-password=false", "--use-json-log", "--config",
                           "/x/rclone.conf", "--fast-list"}));

    EXPECT_EQ(RcloneService(settingsWith(QString())).commandLine({"version"}, std::nullopt, false),
              (QStringList{"version", "--ask-password=false", "--use-json-log"}));
    EXPECT_EQ(RcloneService(settingsWith(std::nullopt, {"--exclude", "*.tmp", "--fast-list"}))
                  .commandLine({"deletefile", "r:x"}, std::nullopt, true),
              (QStringList{"deletefile", "r:x", "--ask-password=false", "--use-json-log", "--fast-list"}));
}

TEST(RcloneServiceLine, WithoutFiltersDropsEachFilterAndItsValue)
{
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
    EXPECT_EQ(RcloneService::filterFlags().size(), 22);
}

TEST(RcloneServiceLine, EnvironmentCompletesPathAndCarriesThePassword)
{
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
    EXPECT_EQ(s.description(),
              QStringLiteral(
                  "RcloneSettings(executable: /usr/bin/rclone, configPath: /x/rclone.conf, configPassword: "
                  "hidden, transfers: 3, extraFlags: [\"--fast-list\"], downloadFlags: [], uploadFlags: [], "
                  "speedFlags: [])"));
    QString debugged;
    QDebug(&debugged) << s;
    EXPECT_EQ(debugged.trimmed(), s.description());
    s.configPassword.reset();
    s.configPath.reset();
    EXPECT_TRUE(s.description().contains(QStringLiteral("configPath: none, configPassword: none")));
}

TEST(RcloneServiceLine, OperandsNeverReadAsFlags)
{
    EXPECT_EQ(RcloneService::operand(QStringLiteral("-rf")), QStringLiteral("./-rf"));
    EXPECT_EQ(RcloneService::operand(QStringLiteral("--config/x")), QStringLiteral("./--config/x"));
    EXPECT_EQ(RcloneService::operand(QStringLiteral("/home/ann/-x")), QStringLiteral("/home/ann/-x"));
    EXPECT_EQ(RcloneService::operand(QStringLiteral("drive:-notes")), QStringLiteral("drive:-notes"));
    EXPECT_EQ(RcloneService::operand(QStringLiteral(":local:/tmp")), QStringLiteral(":local:/tmp"));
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
    EXPECT_EQ(limits.of(QString()), limits.walk);
    EXPECT_LT(limits.quick, limits.change);
    EXPECT_LT(limits.change, limits.walk);
}

TEST(RcloneServiceTransfer, UploadLine)
{
    RcloneSettings s = settingsWith();
    s.transfers = 4;
    s.features = RcloneFeatures::of(QStringLiteral("1.75.0"));
    const QStringList expected{
        "copy",
        "src",
        "dst",
        "--filter",
        "- {{(?i)(\\.dropbox|\\.dropbox\\.attr|\\.ds_store|desktop\\.ini|thumbs\\.db)}}",
        "--ignore-existing",
        "--drive-stop-on-upload-limit",
        "--ask-password=false",
        "--use-json-log",
        "--stats",
        "500ms",
        "--stats-log-level",
        "NOTICE",
        "--log-level",
        "DEBUG",
        "--transfers",
        "4",
        "--partial-suffix",
        ".pe621e1f8"};
    const JobPlan upload = plan(Kind::upload, {"copy", "src", "dst"}, true);
    EXPECT_EQ(RcloneService(s).arguments(upload, std::nullopt, std::nullopt), expected);

    // rclone before 1.65.0 does not know the suffix and would fail every transfer.
    s.features = RcloneFeatures::of(QStringLiteral("1.60.1-DEV"));
    EXPECT_EQ(RcloneService(s).arguments(upload, std::nullopt, std::nullopt),
              expected.mid(0, expected.size() - 2));
}

TEST(RcloneServiceTransfer, LinesByKindListAndLimit)
{
    RcloneSettings s = settingsWith(QStringLiteral("/c.conf"), {"--exclude", "*.tmp"});
    s.transfers = 0;
    s.speedFlags = {"--checkers", "8"};
    s.downloadFlags = {"--fast-list"};
    s.features = RcloneFeatures::newest();
    const RcloneService service(s);

    const QStringList remove = service.arguments(plan(Kind::delete_, {"deletefile", "r:x"}), std::nullopt, 0);
    EXPECT_EQ(remove, (QStringList{"deletefile",
                                   "r:x",
                                   "--ask-password=false",
                                   "--use-json-log",
                                   "--config",
                                   "/c.conf",
                                   "--stats",
                                   "500ms",
                                   "--stats-log-level",
                                   "NOTICE",
                                   "--log-level",
                                   "NOTICE",
                                   "--transfers",
                                   "1",
                                   "--checkers",
                                   "8",
                                   "--max-duration",
                                   "1s",
                                   "--cutoff-mode",
                                   "soft"}));
    EXPECT_TRUE(
        service.arguments(plan(Kind::delete_, {"purge", "r:x"}, false, true), std::nullopt, std::nullopt)
            .contains(QStringLiteral("INFO")));

    // A download of a whole folder keeps the user's filter; one of a list is exact.
    const QStringList whole =
        service.arguments(plan(Kind::download, {"copy", "r:a", "/b"}), std::nullopt, 90);
    EXPECT_TRUE(whole.contains(QStringLiteral("--exclude")));
    EXPECT_TRUE(whole.contains(QStringLiteral("--fast-list")));
    EXPECT_FALSE(whole.contains(QStringLiteral("--filter")));
    EXPECT_FALSE(whole.contains(QStringLiteral("--drive-stop-on-upload-limit")));
    EXPECT_EQ(whole.mid(whole.indexOf(QStringLiteral("--max-duration")), 2),
              (QStringList{"--max-duration", "90s"}));
    const QStringList listed =
        service.arguments(plan(Kind::download, {"copy", "r:a", "/b"}), QStringLiteral("/t/l"), {});
    EXPECT_EQ(listed.mid(3, 2), (QStringList{"--files-from-raw", "/t/l"}));
    EXPECT_FALSE(listed.contains(QStringLiteral("--exclude")));
    EXPECT_EQ(listed.last(), QStringLiteral(".pe621e1f8"));

    // A local operand that starts with "-" is given as a relative path.
    EXPECT_EQ(
        service.arguments(plan(Kind::upload, {"copyto", "-notes.txt", "r:x"}), std::nullopt, std::nullopt)
            .mid(0, 3),
        (QStringList{"copyto", "./-notes.txt", "r:x"}));
}

TEST(RcloneServiceTransfer, SoftLimitAndClashNames)
{
    EXPECT_EQ(RcloneService::softLimitFlags(-5),
              (QStringList{"--max-duration", "1s", "--cutoff-mode", "soft"}));
    const QString log = QStringLiteral(
        "{\"level\":\"notice\",\"msg\":\"Skipped copy as --dry-run is set (size 3)\",\"object\":\"a.txt\"}\n"
        "{\"level\":\"notice\",\"msg\":\"Skipped copy as --dry-run is set (size 3)\"}\n"
        "2024/01/01 10:00:00 NOTICE: plain text line\n"
        "{\"level\":\"notice\",\"msg\":\"Skipped copy as --dry-run is set (size "
        "9)\",\"object\":\"sub/b.txt\"}\n"
        "{\"level\":\"notice\",\"msg\":\"Skipped copy as --dry-run is set (size 3)\",\"object\":\"a.txt\"}\n"
        "{\"level\":\"info\",\"msg\":\"Copied (new)\",\"object\":\"c.txt\"}\n");
    EXPECT_EQ(RcloneService::clashNames(log), (QStringList{"a.txt", "sub/b.txt"}));
}

TEST(RcloneServiceLine, LeftBehindCopiesBesideTheConfiguration)
{
    const struct {
        const char* beside;
        bool found;
    } cases[] = {{"rclone.conf.old", true}, {"rclone.conf.old-2", true}, {"rclone.conf12", true},
                 {"rclone.conf.12", false}, {"rclone.conf.bak", false},  {"rclone.conf", false},
                 {"other.conf.old", false}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QFile file(dir.filePath(QString::fromLatin1(c.beside)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(RcloneService::leftBehind(dir.filePath(QStringLiteral("rclone.conf"))), c.found)
            << c.beside;
    }
    EXPECT_FALSE(RcloneService::leftBehind(QStringLiteral("/nowhere/at/all/rclone.conf")));
}
