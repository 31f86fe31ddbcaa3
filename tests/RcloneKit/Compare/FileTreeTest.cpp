// The indented file list of the report files, and the leaves an upload check gives it.

#include "RcloneKit/Compare/FileTree.h"
#include "RcloneKit/Compare/CheckCommand.h"
#include "RcloneKit/Transfer/PlannedFiles.h"
#include "support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FileTree::Leaf;

namespace {

TEST(FileTree, DrawsTheExampleTree)
{
    // A leaf is a path, an optional size, an optional check and whether it was left out. The four
    // cover a size with a check, a check without a size, and a size without a check.
    const QList<Leaf> leaves{{u"a.txt"_s, 12, FileCheck::match, false},
                             {u"Photos/b.jpg"_s, 1200000, FileCheck::differs, false},
                             {u"Photos/c.jpg"_s, std::nullopt, FileCheck::missing, false},
                             {u"z.txt"_s, 5, std::nullopt, false}};
    // Folders get a slash and no columns. A missing size leaves its column blank so that the marks
    // still line up, and a line without a mark ends at the size with no trailing spaces.
    EXPECT_EQ(FileTree::lines(u"Files (12)"_s, leaves),
              (QStringList{u"Files (12)"_s, u"├── a.txt          12 B   ok"_s, u"├── Photos/"_s,
                           u"│   ├── b.jpg    1.2 MB   DIFFERS"_s, u"│   └── c.jpg             MISSING"_s,
                           u"└── z.txt           5 B"_s}));
    EXPECT_EQ(FileTree::lines(u"root"_s, {}), QStringList{u"root"_s});
}

TEST(FileTree, OrderPathsAndColumnCap)
{
    // Names are sorted without regard to case and by the value of their digits. Plain character
    // order would put File2 first and file10 before it.
    const QList<Leaf> names{{u"file10"_s, std::nullopt, std::nullopt, false},
                            {u"File2"_s, std::nullopt, std::nullopt, false},
                            {u"file1"_s, std::nullopt, std::nullopt, false}};
    EXPECT_EQ(FileTree::lines(u"r"_s, names),
              (QStringList{u"r"_s, u"├── file1"_s, u"├── File2"_s, u"└── file10"_s}));

    // Empty components, a leaf replaced by a later one, a leaf that is also a folder.
    const QList<Leaf> paths{{u"a//b/"_s, 1, FileCheck::match, false},
                            {u"a/b"_s, 2, FileCheck::missing, false},
                            {u"a"_s, 3, FileCheck::match, false},
                            {u"b.txt"_s, std::nullopt, std::nullopt, true},
                            {u""_s, 9, FileCheck::match, false}};
    // "a//b/" and "a/b" are the same path, so the later leaf wins with 2 B and MISSING. The leaf
    // "a" gives way to the folder of that name, and the empty path draws nothing.
    EXPECT_EQ(FileTree::lines(u"r"_s, paths),
              (QStringList{u"r"_s, u"├── a/"_s, u"│   └── b       2 B   MISSING"_s,
                           u"└── b.txt             left out"_s}));

    const QString longName = QString(70, u'x');
    const QStringList capped =
        FileTree::lines(u"r"_s, {{longName, 1, std::nullopt, false}, {u"s"_s, 1, std::nullopt, false}});
    // The name column stops growing at 64. The branch and "s" take 5 characters, so 59 spaces
    // follow.
    EXPECT_EQ(capped.at(1), u"├── s"_s + QString(64 - 5, u' ') + u"       1 B"_s);
    // The longer name is not cut: its size simply starts further right than the column.
    EXPECT_EQ(capped.at(2), u"└── "_s + longName + u"       1 B"_s);
}

TEST(FileTree, LeavesOfAnUploadPlan)
{
    const QList<PlannedFile> planned{{u"a.txt"_s, 1}, {u"b.txt"_s, 2}};
    UploadCheck check;
    check.files.insert(u"P/a.txt"_s, FileCheck::match);
    check.files.insert(u"P/extra.txt"_s, FileCheck::differs);
    // The folder "P" is put before each planned name to find its answer. The unanswered b.txt is
    // left out, and an answer that was not planned is added at the end without a size.
    EXPECT_EQ(FileTree::leaves(planned, u"P"_s, &check),
              (QList<Leaf>{{u"P/a.txt"_s, 1, FileCheck::match, false},
                           {u"P/b.txt"_s, 2, std::nullopt, true},
                           {u"P/extra.txt"_s, std::nullopt, FileCheck::differs, false}}));

    // Once the tally counts files that were not checked, a missing answer is accounted for there,
    // so b.txt is no longer marked as left out.
    check.tally.notChecked = 2;
    EXPECT_FALSE(FileTree::leaves(planned, u"P"_s, &check).at(1).leftOut);
    // Without a folder and a check the plan is listed as it is, and no file counts as left out
    // merely for lacking an answer.
    EXPECT_EQ(FileTree::leaves(planned, std::nullopt, nullptr),
              (QList<Leaf>{{u"a.txt"_s, 1, std::nullopt, false}, {u"b.txt"_s, 2, std::nullopt, false}}));
}

} // namespace
