#include "Ferrow/Rack/DevicesBlock.h"

#include <gtest/gtest.h>

using namespace Ferrow;

TEST(DevicesBlock, TheDeepestPlaceThatHoldsThePath)
{
    struct Place {
        QString name;
        QString path;
    };
    const QList<Place> places{{"me", "/home/me"},
                              {"Documents", "/home/me/Documents"},
                              {"Computer", "/"},
                              {"Backup", "/media/me/Backup"},
                              {"Old", "/mnt/old"}};
    const std::pair<std::optional<QString>, const char*> table[] = {
        {"/home/me/Documents/Work", "Documents"},
        {"/home/me/Documents", "Documents"},
        {"/home/me/Music", "me"},
        {"/home/me", "me"},
        {"/usr/share", "Computer"},
        {"/", "Computer"},
        {"/media/me/Backup", "Backup"},
        {"/media/me/Backup/2024/photos", "Backup"},
        {"/mnt/old/x", "Old"},
        {"/home/meter", "Computer"},
        {"/home/me/Documents2", "me"},
        {"relative/path", nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto& [path, name] : table) {
        const Place* found = DevicesBlock::open(places, path);
        if (!name)
            EXPECT_EQ(found, nullptr) << path.value_or("none").toStdString();
        else
            EXPECT_TRUE(found && found->name == QString::fromLatin1(name)) << path->toStdString();
    }
    EXPECT_EQ(DevicesBlock::open(QStringList(), QString("/home/me")), std::nullopt);
    // Equal depth: the first in the list.
    EXPECT_EQ(DevicesBlock::open({"/a", "/b", "/a"}, QString("/a/x")), 0);
    // Exact, case-sensitive comparison.
    EXPECT_EQ(DevicesBlock::open({"/home/me"}, QString("/home/Me/x")), std::nullopt);
}
