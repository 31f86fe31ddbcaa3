#include "VeyLogKit/Device.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using namespace VeyLogKit;

namespace {

QString fixture(const char* name)
{
    return (FerrowTest::fixturesDir() + QStringLiteral("/device/")) + QString::fromUtf8(name);
}

QByteArray fixtureBytes(const char* name)
{
    QFile file(fixture(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A machine's root folder with only the files a row gives.
class FakeRoot {
public:
    FakeRoot() { EXPECT_TRUE(m_dir.isValid()); }

    void put(const char* relative, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QString::fromUtf8(relative));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

struct Files {
    const char* relative;
    QByteArray bytes;
};

} // namespace

TEST(DeviceTest, ModelFromFirmwareElseDeviceTreeElseUnknown)
{
    struct Row {
        const char* why;
        std::vector<Files> files;
        std::string model;
    };
    const std::vector<Row> rows{
        {"DMI product name, newline trimmed",
         {{"sys/class/dmi/id/product_name", "ThinkPad X1 Carbon Gen 9\n"}},
         "ThinkPad X1 Carbon Gen 9"},
        {"virtual machine",
         {{"sys/class/dmi/id/product_name", "Standard PC (Q35 + ICH9, 2009)\n"}},
         "Standard PC (Q35 + ICH9, 2009)"},
        {"board without DMI: the device tree's zero-terminated model",
         {{"proc/device-tree/model", QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31)}},
         "Raspberry Pi 4 Model B Rev 1.4"},
        {"empty DMI name: the device tree",
         {{"sys/class/dmi/id/product_name", " \n"},
          {"proc/device-tree/model", QByteArray("Pine64 PinePhone\0", 17)}},
         "Pine64 PinePhone"},
        {"a name the grammar refuses is never recorded",
         {{"sys/class/dmi/id/product_name", "Jane's/Build 1234567890123\n"}},
         "unknown"},
        {"invalid UTF-8", {{"sys/class/dmi/id/product_name", "Box \xff\n"}}, "unknown"},
        {"nothing to read", {}, "unknown"},
    };
    for (const Row& row : rows) {
        FakeRoot root;
        for (const Files& f : row.files)
            root.put(f.relative, f.bytes);
        EXPECT_EQ(Device::model(root.path()), row.model) << row.why;
    }
}

TEST(DeviceTest, OperatingSystemVersionFromOsRelease)
{
    struct Row {
        const char* why;
        std::vector<Files> files;
        std::string version;
    };
    const std::vector<Row> rows{
        {"Debian 12 as recorded", {{"etc/os-release", fixtureBytes("debian-12.os-release")}}, "12"},
        {"Ubuntu's point release", {{"etc/os-release", "NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n"}}, "22.04"},
        {"single quotes and blanks", {{"etc/os-release", "# comment\n  VERSION_ID='39'  \n"}}, "39"},
        {"unquoted", {{"etc/os-release", "VERSION_ID=3.19.1\n"}}, "3.19.1"},
        {"a rolling release has none", {{"etc/os-release", "NAME=\"Arch Linux\"\nBUILD_ID=rolling\n"}}, "0"},
        {"a dated snapshot is no version", {{"etc/os-release", "VERSION_ID=\"20231101\"\n"}}, "0"},
        {"the fallback file when /etc has none", {{"usr/lib/os-release", "VERSION_ID=\"12\"\n"}}, "12"},
        {"/etc's file wins over the fallback",
         {{"etc/os-release", "NAME=x\n"}, {"usr/lib/os-release", "VERSION_ID=\"12\"\n"}},
         "0"},
        {"no file", {}, "0"},
    };
    for (const Row& row : rows) {
        FakeRoot root;
        for (const Files& f : row.files)
            root.put(f.relative, f.bytes);
        EXPECT_EQ(Device::osVersion(root.path()), row.version) << row.why;
    }
}

TEST(DeviceTest, TracedFromTheProcessStatus)
{
    const QByteArray recorded = fixtureBytes("status");
    ASSERT_TRUE(recorded.contains("TracerPid:\t0\n"));
    QByteArray traced = recorded;
    traced.replace("TracerPid:\t0\n", "TracerPid:\t4242\n");

    FakeRoot quiet;
    quiet.put("proc/self/status", recorded);
    EXPECT_FALSE(Device::isDebugged(quiet.path()));
    FakeRoot watched;
    watched.put("proc/self/status", traced);
    EXPECT_TRUE(Device::isDebugged(watched.path()));
    FakeRoot none;
    EXPECT_FALSE(Device::isDebugged(none.path()));
}

TEST(DeviceTest, SandboxedAsFlatpakOrSnap)
{
    QProcessEnvironment plain;
    plain.insert(QStringLiteral("HOME"), QStringLiteral("/home/x"));
    EXPECT_FALSE(Device::isSandboxed(plain));
    for (const char* name : {"FLATPAK_ID", "SNAP"}) {
        QProcessEnvironment sandboxed = plain;
        sandboxed.insert(QString::fromUtf8(name), QString());
        EXPECT_TRUE(Device::isSandboxed(sandboxed)) << name << ", whatever its value";
    }
}

TEST(DeviceTest, FileStrings)
{
    FakeRoot root;
    root.put("zero", QByteArray("abc\0def", 7));
    root.put("lead", QByteArray("\0abc", 4));
    root.put("bad", "a\xff");
    EXPECT_EQ(Device::fileString(root.path() + QStringLiteral("/zero")), "abc");
    EXPECT_EQ(Device::fileString(root.path() + QStringLiteral("/lead")), "");
    EXPECT_EQ(Device::fileString(root.path() + QStringLiteral("/bad")), "a\xef\xbf\xbd");
    EXPECT_EQ(Device::fileString(root.path() + QStringLiteral("/missing")), std::nullopt);
    EXPECT_EQ(Device::fileString(root.path()), std::nullopt) << "a folder";
}
