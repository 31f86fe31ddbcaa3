#include "RcloneKit/StatusLink/StatusLinkStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

StoredStatusLink full()
{
    StoredStatusLink link;
    link.id = u"0123456789abcdefghjkmnpqrs"_s;
    link.upload = QUuid::fromString(u"1d2c8e4a-0f3b-4c55-9a66-7b8c9d0e1f20"_s);
    link.name = u"Renders / \"final\" caf\u00e9"_s;
    link.made = 1734600000.125;
    link.lastWrite = 1734600012.345678;
    link.finalLanded = 1734603600.5;
    link.state = StatusLinkState::ended;
    link.endedAt = 1734690000.75;
    link.uid = u"ShareUser1abcdefghijklmnopqr"_s;
    return link;
}

StoredStatusLink bare()
{
    StoredStatusLink link;
    link.id = u"zyxwvtsrqpnmkjhgfedcba9876"_s;
    link.upload = QUuid::fromString(u"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"_s);
    link.name = QString();
    link.made = 1734600000;
    link.state = StatusLinkState::cancelPending;
    return link;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The file's bytes for `full()` then `bare()`, as a former edition wrote them.
const QByteArray kTwoLinks =
    R"([{"endedAt":1734690000.75,"finalLanded":1734603600.5,"id":"0123456789abcdefghjkmnpqrs",)"
    R"("lastWrite":1734600012.345678,"made":1734600000.125,"name":"Renders \/ \"final\" caf)"
    "\xc3\xa9"
    R"(","state":"ended","uid":"ShareUser1abcdefghijklmnopqr","upload":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20"},)"
    R"({"id":"zyxwvtsrqpnmkjhgfedcba9876","made":1734600000,"name":"","state":"cancelPending",)"
    R"("upload":"0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"}])";

} // namespace

TEST(StatusLinkStore, TheFileIsExactAndRoundTrips)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"state/Ferrow/status-links.json"_s);
    StatusLinkStore store(path);
    // Nothing there yet: no links, and nothing to set aside.
    const StatusLinkLoad empty = store.load();
    EXPECT_TRUE(empty.links.isEmpty());
    EXPECT_FALSE(empty.unreadable);

    ASSERT_EQ(store.save({full(), bare()}), std::nullopt);
    EXPECT_EQ(readAll(path).toStdString(), kTwoLinks.toStdString());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A new launch reads the same list, and writes it back byte for byte.
    StatusLinkStore again(path);
    const StatusLinkLoad loaded = again.load();
    EXPECT_FALSE(loaded.unreadable);
    ASSERT_EQ(loaded.links.size(), 2);
    EXPECT_EQ(loaded.links[0], full());
    EXPECT_EQ(loaded.links[1], bare());
    EXPECT_FALSE(loaded.links[1].uid || loaded.links[1].lastWrite || loaded.links[1].finalLanded ||
                 loaded.links[1].endedAt);
    ASSERT_EQ(again.save(loaded.links), std::nullopt);
    EXPECT_EQ(readAll(path).toStdString(), kTwoLinks.toStdString());
    EXPECT_EQ(StatusLinkStore::encode(loaded.links).toStdString(), kTwoLinks.toStdString());
}

TEST(StatusLinkStore, ReadingIsLenientAboutOrderAndUnknownKeys)
{
    const QByteArray text =
        R"([{"upload":"1d2c8e4a-0f3b-4c55-9a66-7b8c9d0e1f20","state":"live","name":"x","made":5,"id":"a",)"
        R"("later":{"nested":[1]},"uid":null,"lastWrite":null}])";
    const auto links = StatusLinkStore::decode(text);
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 1);
    EXPECT_EQ(links->at(0).upload, QUuid::fromString(u"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20"_s));
    EXPECT_EQ(links->at(0).state, StatusLinkState::live);
    EXPECT_FALSE(links->at(0).uid);
    EXPECT_FALSE(links->at(0).lastWrite);
    EXPECT_TRUE(StatusLinkStore::decode("[]").has_value());
}

TEST(StatusLinkStore, OneBadElementMakesTheWholeFileUnreadable)
{
    const QByteArray good =
        R"({"id":"a","upload":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20","name":"","made":1,"state":"live")";
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"unknown state",
         R"({"id":"a","upload":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20","name":"","made":1,"state":"paused"})"},
        {"missing id",
         R"({"upload":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20","name":"","made":1,"state":"live"})"},
        {"missing made",
         R"({"id":"a","upload":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20","name":"","state":"live"})"},
        {"made as text",
         R"({"id":"a","upload":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20","name":"","made":"1","state":"live"})"},
        {"braced uuid",
         R"({"id":"a","upload":"{1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20}","name":"","made":1,"state":"live"})"},
        {"bad uuid",
         R"({"id":"a","upload":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1FZZ","name":"","made":1,"state":"live"})"},
        {"uid a number",
         R"({"id":"a","upload":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20","name":"","made":1,"state":"live","uid":3})"},
        {"endedAt text",
         R"({"id":"a","upload":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20","name":"","made":1,"state":"ended","endedAt":"x"})"},
        {"not an object", R"(3)"},
    };
    for (const auto& [what, element] : cases)
        EXPECT_FALSE(StatusLinkStore::decode("[" + good + "}," + element + "]")) << what;
    EXPECT_FALSE(StatusLinkStore::decode(R"({"links":[]})"));
    EXPECT_FALSE(StatusLinkStore::decode("[" + good));
    EXPECT_TRUE(StatusLinkStore::decode("[" + good + "}]"));
}

TEST(StatusLinkStore, AnUnreadableFileIsSetAsideNeverOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"status-links.json"_s);
    const QByteArray bad =
        R"([{"id":"a","upload":"1D2C8E4A-0F3B-4C55-9A66-7B8C9D0E1F20","name":"","made":1,"state":"paused"}])";
    writeAll(path, bad);
    StatusLinkStore store(path);
    const StatusLinkLoad loaded = store.load();
    EXPECT_TRUE(loaded.links.isEmpty());
    EXPECT_TRUE(loaded.unreadable);
    ASSERT_TRUE(loaded.setAside);
    EXPECT_TRUE(QFileInfo(*loaded.setAside).fileName().startsWith(u"status-links.unreadable-"_s));
    EXPECT_EQ(readAll(*loaded.setAside), bad);
    EXPECT_FALSE(QFileInfo::exists(path));

    // The next save writes the current list; the set-aside copy stays as it was.
    ASSERT_EQ(store.save({bare()}), std::nullopt);
    EXPECT_EQ(readAll(*loaded.setAside), bad);
    EXPECT_EQ(StatusLinkStore::decode(readAll(path)), std::optional<QList<StoredStatusLink>>({bare()}));
}

TEST(StatusLinkStore, AnUnreadableFileThatCannotBeMovedIsNotReplaced)
{
    QTemporaryDir dir;
    // A folder in the file's place can be neither read as links nor moved aside when its dated name
    // would be too long for the file system (no permission stops root).
    const QString unmovable = dir.filePath(QString(240, u's') + u".json"_s);
    ASSERT_TRUE(QDir().mkpath(unmovable));
    writeAll(unmovable + u"/inside"_s, "kept");
    StatusLinkStore stuck(unmovable);
    const StatusLinkLoad loaded = stuck.load();
    EXPECT_TRUE(loaded.unreadable);
    EXPECT_FALSE(loaded.setAside);
    EXPECT_TRUE(stuck.save({bare()}).has_value());
    EXPECT_EQ(readAll(unmovable + u"/inside"_s), "kept");

    // One that can be moved is moved aside whole, never written into.
    const QString path = dir.filePath(u"status-links.json"_s);
    ASSERT_TRUE(QDir().mkpath(path));
    writeAll(path + u"/inside"_s, "kept");
    StatusLinkStore store(path);
    EXPECT_TRUE(store.load().setAside);
    QStringList aside = QDir(dir.path()).entryList({u"status-links.unreadable-*"_s}, QDir::Dirs);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside.first()) + u"/inside"_s), "kept");
    ASSERT_TRUE(QDir(dir.filePath(aside.first())).removeRecursively());

    // A file that is no list of links is moved aside too, never written over.
    writeAll(path, "not json");
    StatusLinkStore later(path);
    EXPECT_TRUE(later.load().setAside);
    ASSERT_EQ(later.save({bare()}), std::nullopt);
    aside = QDir(dir.path()).entryList({u"status-links.unreadable-*"_s}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside.first())), "not json");
    EXPECT_EQ(StatusLinkStore(path).load().links, QList<StoredStatusLink>({bare()}));
}

TEST(StatusLinkStore, AStaleTemporaryFileDoesNotStopASave)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"status-links.json"_s);
    writeAll(dir.filePath(u".status-links.json.new"_s), "half");
    StatusLinkStore store(path);
    ASSERT_EQ(store.save({full()}), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u".status-links.json.new"_s)));
    EXPECT_EQ(StatusLinkStore(path).load().links, QList<StoredStatusLink>({full()}));
}

TEST(StatusLinkStore, AMemoryStoreNeverTouchesTheDisk)
{
    StatusLinkStore store(std::nullopt);
    EXPECT_TRUE(store.load().links.isEmpty());
    ASSERT_EQ(store.save({full(), bare()}), std::nullopt);
    EXPECT_EQ(store.load().links, QList<StoredStatusLink>({full(), bare()}));
    EXPECT_FALSE(store.load().unreadable);
    EXPECT_TRUE(StatusLinkStore::standard().file()->endsWith(u"/Ferrow/status-links.json"_s));
}
