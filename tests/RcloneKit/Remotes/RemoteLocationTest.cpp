/*
 * Checks a location made of a remote name, a path and a flag for the "Shared with me" view: how it
 * is cleaned, written out, climbed, typed and stored. The constructor cleans its path and
 * fromJson() keeps it as stored, so the two ways in can give different paths. argument() and
 * shown() write a location as text, and parse() reads typed text against a current location. The
 * tests have only the constant remote name in common.
 */
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using RcloneKit::RemoteLocation;

namespace {

// The expected strings below spell this name out, as in "work:a b/c", so they have to change along
// with it.
const QString work = QStringLiteral("work");

// The marker tells the plain root from the root of the view in a trail, since both have an empty
// path.
QStringList paths(const QList<RemoteLocation>& locations)
{
    QStringList out;
    for (const RemoteLocation& l : locations)
        out.append(l.path + (l.sharedWithMe ? QStringLiteral(" [view]") : QString()));
    return out;
}

} // namespace

TEST(RemoteLocation, PathsAreCleaned)
{
    // Runs of slashes fold into one and a closing slash goes, but a leading slash stays because it
    // makes the path absolute. Dots are left alone at this stage: "a/./../b" comes out unchanged.
    const std::pair<const char*, const char*> table[] = {
        {"", ""},
        {"/", "/"},
        {"///", "/"},
        {"a//b/", "a/b"},
        {"/a//b/", "/a/b"},
        {"//a///b/", "/a/b"},
        {"a/./../b", "a/./../b"},
        {"a b/c", "a b/c"},
    };
    // Each row goes through both clean() and the constructor, so the two can't drift apart.
    for (const auto& [given, clean] : table) {
        EXPECT_EQ(RemoteLocation::clean(QString::fromUtf8(given)), QString::fromUtf8(clean)) << given;
        EXPECT_EQ(RemoteLocation(work, QString::fromUtf8(given)).path, QString::fromUtf8(clean)) << given;
    }
}

TEST(RemoteLocation, ArgumentShownAndName)
{
    // The view flag becomes an option between name and colon in the argument, but a leading folder
    // in the shown text. At an empty path the name falls back to the remote's name, or to "Shared
    // with me" in the view.
    const struct {
        QString path;
        bool view;
        const char* argument;
        const char* shown;
        const char* name;
    } cases[] = {
        {QStringLiteral("a b/c"), false, "work:a b/c", "work:a b/c", "c"},
        {QStringLiteral("a b/c"), true, "work,shared_with_me=true:a b/c", "work:Shared with me/a b/c", "c"},
        {QString(), false, "work:", "work:", "work"},
        {QString(), true, "work,shared_with_me=true:", "work:Shared with me", "Shared with me"},
        {QStringLiteral("//a///b/"), false, "work:/a/b", "work:/a/b", "b"},
        {QStringLiteral("/"), false, "work:/", "work:/", "/"},
        {QStringLiteral("-rf"), false, "work:-rf", "work:-rf", "-rf"},
    };
    for (const auto& c : cases) {
        const RemoteLocation location(work, c.path, c.view);
        EXPECT_EQ(location.argument(), QString::fromUtf8(c.argument)) << c.argument;
        EXPECT_EQ(location.shown(), QString::fromUtf8(c.shown)) << c.argument;
        EXPECT_EQ(location.name(), QString::fromUtf8(c.name)) << c.argument;
        // The static shown() works from the argument text alone and must agree with the object's
        // own answer.
        EXPECT_EQ(RemoteLocation::shown(location.argument()), location.shown()) << c.argument;
        // The remote's name ends at the comma if options follow, so the view's argument still
        // gives "work".
        EXPECT_EQ(RemoteLocation::remoteName(location.argument()), work) << c.argument;
    }
    // Text without a colon names no remote and is shown unchanged.
    EXPECT_FALSE(RemoteLocation::remoteName(QStringLiteral("no colon")));
    EXPECT_EQ(RemoteLocation::shown(QStringLiteral("no colon")), QStringLiteral("no colon"));
    EXPECT_EQ(RemoteLocation::remoteName(QStringLiteral("work,shared_with_me=true:Docs")), work);
}

TEST(RemoteLocation, ParentsChildrenAndTrails)
{
    EXPECT_EQ(RemoteLocation(work, QStringLiteral("a/b")).parent(),
              RemoteLocation(work, QStringLiteral("a")));
    EXPECT_EQ(RemoteLocation(work, QStringLiteral("a")).parent(), RemoteLocation(work, QString()));
    // The parent of "/a" is "/", not the empty path: an absolute path stays absolute while
    // climbing.
    EXPECT_EQ(RemoteLocation(work, QStringLiteral("/a")).parent(), RemoteLocation(work, QStringLiteral("/")));
    EXPECT_EQ(RemoteLocation(work, QStringLiteral("x"), true).parent(),
              RemoteLocation(work, QString(), true));
    // Going up from the root of the view leaves the view and lands on the ordinary root, so the
    // flag is dropped.
    EXPECT_EQ(RemoteLocation(work, QString(), true).parent(), RemoteLocation(work, QString(), false));
    // Climbing ends at both roots, the empty path and "/", and for "/" even when the view flag is
    // set.
    EXPECT_FALSE(RemoteLocation(work, QString()).parent());
    EXPECT_FALSE(RemoteLocation(work, QStringLiteral("/")).parent());
    EXPECT_FALSE(RemoteLocation(work, QStringLiteral("/"), true).parent());

    // Joining treats both roots apart: "/" gets no second slash, and the empty path gets none at
    // all, since "/x" would be absolute.
    EXPECT_EQ(RemoteLocation(work, QStringLiteral("/")).child(QStringLiteral("x")).path,
              QStringLiteral("/x"));
    EXPECT_EQ(RemoteLocation(work, QString()).child(QStringLiteral("x")).path, QStringLiteral("x"));
    EXPECT_EQ(RemoteLocation(work, QStringLiteral("a")).child(QStringLiteral("x")).path,
              QStringLiteral("a/x"));
    // A child may hold several parts and is cleaned like any other path.
    EXPECT_EQ(RemoteLocation(work, QStringLiteral("a")).child(QStringLiteral("x/y/")).path,
              QStringLiteral("a/x/y"));
    EXPECT_TRUE(RemoteLocation(work, QStringLiteral("a"), true).child(QStringLiteral("x")).sharedWithMe);

    // The trail starts at the empty path even for an absolute one, although parent() stops at "/",
    // so it isn't just a chain of parents.
    EXPECT_EQ(paths(RemoteLocation(work, QStringLiteral("//a///b/")).trail()),
              (QStringList{"", "/", "/a", "/a/b"}));
    EXPECT_EQ(paths(RemoteLocation(work, QStringLiteral("a/b")).trail()), (QStringList{"", "a", "a/b"}));
    EXPECT_EQ(paths(RemoteLocation(work, QString()).trail()), (QStringList{""}));
    // A trail in the view passes through the ordinary root first and then the view's own root.
    EXPECT_EQ(paths(RemoteLocation(work, QStringLiteral("R/x"), true).trail()),
              (QStringList{"", " [view]", "R [view]", "R/x [view]"}));

    // Only the remote's name changes in a move; path and view flag are kept.
    const RemoteLocation moved =
        RemoteLocation(work, QStringLiteral("a"), true).moved(QStringLiteral("home"));
    EXPECT_EQ(moved, RemoteLocation(QStringLiteral("home"), QStringLiteral("a"), true));
    EXPECT_TRUE(RemoteLocation(work, QStringLiteral("/a")).isAbsolute());
    EXPECT_TRUE(RemoteLocation(work, QString()).isRoot());
}

TEST(RemoteLocation, TypedPaths)
{
    // Text before a colon counts as a remote only if it is listed here. "other:x" is therefore a
    // file name under Docs.
    const QStringList known{work, QStringLiteral("home")};
    // Only these remotes have the view, so "home:Shared with me" is an ordinary folder.
    const QStringList offers{work};
    const RemoteLocation docs(work, QStringLiteral("Docs"));
    const RemoteLocation viewRoot(work, QString(), true);
    // Unlike the constructor, parse() resolves dots. Typed in full, "work:Shared with me/../Docs"
    // steps out of the view to Docs, while ".." from inside the view stops at its root. The view's
    // name counts only at the start of a remote's relative path: from Docs it is a plain
    // subfolder. Blank text gives nothing, and so does a path without a remote when there is no
    // current location.
    const struct {
        const char* typed;
        std::optional<RemoteLocation> current;
        std::optional<RemoteLocation> expected;
    } cases[] = {
        {"  work:Shared with me/../Docs  ", std::nullopt, RemoteLocation(work, QStringLiteral("Docs"))},
        {"work:Shared with me/Docs", std::nullopt, RemoteLocation(work, QStringLiteral("Docs"), true)},
        {"work:Shared with me", std::nullopt, viewRoot},
        {"work:", std::nullopt, RemoteLocation(work, QString())},
        {"..", viewRoot, viewRoot},
        {"../..", RemoteLocation(work, QStringLiteral("a"), true), viewRoot},
        {"/etc/x", docs, RemoteLocation(work, QStringLiteral("/etc/x"))},
        {"Shared with me", RemoteLocation(work, QString()), viewRoot},
        {"Shared with me", docs, RemoteLocation(work, QStringLiteral("Docs/Shared with me"))},
        {"home:Shared with me", std::nullopt,
         RemoteLocation(QStringLiteral("home"), QStringLiteral("Shared with me"))},
        {"work:/Shared with me", std::nullopt, RemoteLocation(work, QStringLiteral("/Shared with me"))},
        {"sub/./x", docs, RemoteLocation(work, QStringLiteral("Docs/sub/x"))},
        {"..", RemoteLocation(work, QStringLiteral("/a")), RemoteLocation(work, QStringLiteral("/"))},
        {"other:x", docs, RemoteLocation(work, QStringLiteral("Docs/other:x"))},
        {"", docs, std::nullopt},
        {"   ", docs, std::nullopt},
        {"relative", std::nullopt, std::nullopt},
        {"/abs", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemoteLocation::parse(QString::fromUtf8(c.typed), c.current, known, offers), c.expected)
            << c.typed;
    // A line break is not trimmed: it stays part of the name.
    EXPECT_EQ(RemoteLocation::parse(QStringLiteral("a\n"), docs, known, offers),
              RemoteLocation(work, QStringLiteral("Docs/a\n")));
}

TEST(RemoteLocation, JsonForm)
{
    const RemoteLocation plain(work, QStringLiteral("a/b"));
    // The flag is written only when set, so a plain location has just two keys. QJsonObject keeps
    // its keys sorted, which makes the exact text comparable.
    EXPECT_EQ(QJsonDocument(plain.toJson()).toJson(QJsonDocument::Compact),
              R"({"path":"a/b","remote":"work"})");
    const RemoteLocation view(work, QString(), true);
    EXPECT_EQ(QJsonDocument(view.toJson()).toJson(QJsonDocument::Compact),
              R"({"path":"","remote":"work","sharedWithMe":true})");
    EXPECT_EQ(RemoteLocation::fromJson(plain.toJson()), plain);
    EXPECT_EQ(RemoteLocation::fromJson(view.toJson()), view);

    // A stored path stays as it was written.
    const auto stored =
        RemoteLocation::fromJson(QJsonDocument::fromJson(R"({"remote":"work","path":"a//b/"})").object());
    // Guards the dereferences below, as fromJson() returns an empty optional on bad input.
    ASSERT_TRUE(stored);
    // The constructor would turn this path into "a/b"; reading it from JSON must not.
    EXPECT_EQ(stored->path, QStringLiteral("a//b/"));
    EXPECT_FALSE(stored->sharedWithMe);

    // A missing key or a wrong type rejects the whole location. That includes a flag given as
    // text, which isn't read as false.
    for (const char* bad : {R"({"remote":"work"})", R"({"path":"a"})", R"({"remote":1,"path":"a"})",
                            R"({"remote":"w","path":"a","sharedWithMe":"yes"})"})
        EXPECT_FALSE(RemoteLocation::fromJson(QJsonDocument::fromJson(bad).object())) << bad;
}
