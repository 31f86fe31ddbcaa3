/*
 * Checks how the rclone-browser preferences are read from an INI file and then merged into
 * Ferrow's own settings. The first test writes each sample text into a temporary configuration
 * folder and compares the whole parsed struct, so a wrong value in one field fails its row. Two
 * outcomes are kept apart: nullopt when there is no usable file, and a struct with empty fields
 * when the file is readable but holds nothing acceptable. The second test feeds such structs to
 * adopt() and checks that empty fields leave earlier settings alone.
 */
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace Qt::StringLiterals;

namespace {

// Writes the other program's preferences file with `content` under a fresh configuration folder.
QString homeWith(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString home = dir.filePath(u"config"_s);
    // QFile does not create missing folders, so the parent must exist before the open below.
    QDir().mkpath(home + u"/rclone-browser"_s);
    QFile file(RcloneBrowserSettings::filePath(home));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // The file is closed, and its buffer written out, as this function returns, so the caller
    // reads the complete content.
    return home;
}

} // namespace

TEST(RcloneBrowserSettings, ReadsItsIniFileTrimmedAndBounded)
{
    // The quotes keep the blanks inside a value through INI parsing, so the trimming is left to
    // read(). The upload folder, three blanks, must come out empty.
    const QByteArray full = "[Settings]\n"
                            "rcloneConf=\"  /home/ann/.config/rclone/rclone.conf \"\n"
                            "defaultDownloadDir=/home/ann/Downloads\n"
                            "defaultUploadDir=\"   \"\n"
                            "defaultRcloneOptions=--fast-list\n"
                            "defaultDownloadOptions=\n"
                            "defaultUploadOptions=--drive-chunk-size 64M\n"
                            "[Transfer]\n"
                            "spinTransfers=8\n";
    // Expected fields stand in the order configuration file, download folder, upload folder,
    // general options, download options, upload options, transfers. Transfers count from 1 to 32:
    // 0, 33, -4 and x leave the field unset without spoiling the rest. The last row is well-formed
    // INI, but its comment line of 1048576 characters makes it too large, hence nullopt.
    const struct {
        const char* name;
        QByteArray content;
        std::optional<RcloneBrowserSettings> expected;
    } cases[] = {
        {"every key", full,
         RcloneBrowserSettings{u"/home/ann/.config/rclone/rclone.conf"_s, u"/home/ann/Downloads"_s, QString(),
                               u"--fast-list"_s, QString(), u"--drive-chunk-size 64M"_s, 8}},
        {"no keys", "[General]\nother=1\n", RcloneBrowserSettings{}},
        {"an empty file", "", RcloneBrowserSettings{}},
        {"no INI file", "[Settings\nrcloneConf=/x\n", std::nullopt},
        {"spinTransfers 0", "[Transfer]\nspinTransfers=0\n", RcloneBrowserSettings{}},
        {"spinTransfers 1", "[Transfer]\nspinTransfers=1\n",
         RcloneBrowserSettings{{}, {}, {}, {}, {}, {}, 1}},
        {"spinTransfers 32", "[Transfer]\nspinTransfers=32\n",
         RcloneBrowserSettings{{}, {}, {}, {}, {}, {}, 32}},
        {"spinTransfers 33", "[Transfer]\nspinTransfers=33\n", RcloneBrowserSettings{}},
        {"spinTransfers x", "[Transfer]\nspinTransfers=x\n", RcloneBrowserSettings{}},
        {"spinTransfers -4", "[Transfer]\nspinTransfers=-4\n", RcloneBrowserSettings{}},
        {"a list is no text", "[Settings]\nrcloneConf=a, b\n", RcloneBrowserSettings{}},
        {"a quoted comma is text", "[Settings]\ndefaultRcloneOptions=\"--a, --b\"\n",
         RcloneBrowserSettings{{}, {}, {}, u"--a, --b"_s, {}, {}, {}}},
        {"escapes", "[Settings]\ndefaultUploadDir=/up\\\\load \\\"x\\\"\n",
         RcloneBrowserSettings{{}, {}, u"/up\\load \"x\""_s, {}, {}, {}, {}}},
        // Payloads Qt would decode: a serialised text, a list claiming two thousand million entries,
        // a byte array, and the escaped form of a text beginning with "@".
        {"a coded variant", "[Settings]\nrcloneConf=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4\\0/\\0x)\n",
         RcloneBrowserSettings{}},
        {"a coded huge list", "[Transfer]\nspinTransfers=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n",
         RcloneBrowserSettings{}},
        {"a byte array", "[Settings]\ndefaultDownloadDir=@ByteArray(/x)\n", RcloneBrowserSettings{}},
        {"an escaped @", "[Settings]\ndefaultDownloadDir=@@x\n", RcloneBrowserSettings{}},
        {"more than a preferences file", "[Settings]\nrcloneConf=/x\n;" + QByteArray(1 << 20, 'x') + "\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so no row can read the file of the one before.
        QTemporaryDir dir;
        EXPECT_EQ(RcloneBrowserSettings::read(homeWith(dir, c.content)), c.expected) << c.name;
    }
    QTemporaryDir empty;
    EXPECT_EQ(AppSettings::rcloneBrowserSettings(empty.path()), std::nullopt) << "no file";
    QTemporaryDir folder;
    // Makes a directory at the very path where the file is expected, so the path exists but holds
    // no text.
    QDir().mkpath(RcloneBrowserSettings::filePath(folder.path()));
    EXPECT_EQ(AppSettings::rcloneBrowserSettings(folder.path()), std::nullopt) << "a folder in its place";
}

TEST(RcloneBrowserSettings, AdoptingSetsOnlyWhatIsSetAndClearsNothing)
{
    AppSettings settings(std::make_shared<MemoryStore>());
    // Values set beforehand, so that a field wrongly cleared by adopt() would show.
    settings.setConfigPath(u"/mine/rclone.conf"_s);
    settings.setUploadFolder(u"/mine/up"_s);
    settings.setTransfers(6);

    settings.adopt(RcloneBrowserSettings{});
    EXPECT_EQ(settings.configPath(), u"/mine/rclone.conf"_s);
    EXPECT_EQ(settings.transfers(), 6);

    // Transfers go from 6 to 12: a field that is set replaces the user's earlier value, while the
    // empty first and third fields leave both /mine paths standing.
    settings.adopt(RcloneBrowserSettings{QString(), u"/theirs/down"_s, QString(), u"--fast-list"_s, QString(),
                                         u"--checkers 8"_s, 12});
    EXPECT_EQ(settings.configPath(), u"/mine/rclone.conf"_s) << "an empty field keeps the setting";
    EXPECT_EQ(settings.uploadFolder(), u"/mine/up"_s);
    EXPECT_EQ(settings.downloadFolder(), u"/theirs/down"_s);
    EXPECT_EQ(settings.rcloneOptions(), u"--fast-list"_s);
    EXPECT_EQ(settings.uploadOptions(), u"--checkers 8"_s);
    EXPECT_EQ(settings.transfers(), 12);
}
