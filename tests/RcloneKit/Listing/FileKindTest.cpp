#include "RcloneKit/Listing/FileKind.h"

#include <gtest/gtest.h>

using namespace RcloneKit;

TEST(FileKind, ByNameAndExtension)
{
    const struct {
        const char* name;
        FileKind kind;
    } cases[]{
        {"Clip.MOV", FileKind::video},
        {"shot.r3d", FileKind::video},
        {"A001_C002.braw", FileKind::video},
        {"mix.wav", FileKind::audio},
        {"frame.dpx", FileKind::image},
        {"IMG_0001.CR3", FileKind::image},
        {"look.cube", FileKind::document},
        {"project.drp", FileKind::document},
        {"cut.fcpxml", FileKind::document},
        {"backup.dra", FileKind::archive},
        {"archive.tar.gz", FileKind::archive},
        {"!UPLOAD FINISHED REPORT 2024-05-01 101500.txt", FileKind::report},
        {"!upload finished report 2024-05-01.txt", FileKind::document},
        {"notes.", FileKind::other},
        {".profile", FileKind::other},
        {".mov", FileKind::other},
        {"README", FileKind::other},
        {"data.xyz", FileKind::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileKindOf(QString::fromUtf8(c.name)), c.kind) << c.name;

    const RemoteLocation folder(QStringLiteral("work"), QStringLiteral("footage.mov"));
    EXPECT_EQ(fileKindOf(RemoteEntry({}, folder, true)), FileKind::folder);
    EXPECT_EQ(fileKindOf(RemoteEntry({}, folder, false, 5)), FileKind::video);
    EXPECT_EQ(allFileKinds().size(), 8);
    EXPECT_EQ(allFileKinds().first(), FileKind::folder);
    EXPECT_EQ(allFileKinds().last(), FileKind::other);
}
