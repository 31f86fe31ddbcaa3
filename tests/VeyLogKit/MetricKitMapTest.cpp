/*
 * Feeds stored diagnostics, and a few tiny texts, to the MetricKit mapping and compares the crash
 * facts that come out. The caller passes the kind and two lists of image names: those of the
 * program itself and others that may also be named. The frames show which list an image was found
 * in.
 */
#include "VeyLogKit/MetricKitMap.h"
#include "support/Paths.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace VeyLogKit;

namespace {

// An unreadable file gives an empty text, which the crash test rules out before it parses.
std::string fixture(const char* name)
{
    QFile file((FerrowTest::fixturesDir() + QStringLiteral("/veylog/")) + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

} // namespace

TEST(MetricKitMapTest, ACrashFollowsTheAttributedThreadsFirstFrames)
{
    const std::string json = fixture("crash-diagnostic.json");
    ASSERT_FALSE(json.empty());
    const auto facts = MetricKitMap::factsFromDiagnosticJSON(json, CrashFacts::Kind::crash, {"ferrow"},
                                                             {"libsystem_platform.dylib"});
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->source, CrashFacts::Source::metrickit);
    EXPECT_TRUE(facts->fatal);
    // The plug-in outside the nameable images keeps only its offset; the frame without a number is
    // dropped; the second sub-frame of a level is never followed.
    EXPECT_EQ(facts->frames, (std::vector<Frame>{{"libsystem_platform.dylib", 17000, false},
                                                 {std::nullopt, 512, false},
                                                 {"ferrow", 123456, true},
                                                 {"ferrow", 1024, true}}));
    // Image identifiers come out as 32 lower-case hex digits without hyphens, and the unnamed
    // plug-in gets no entry.
    EXPECT_EQ(facts->images, (std::vector<CrashFacts::Image>{
                                 {"libsystem_platform.dylib", "aaaaaaaabbbbccccddddeeeeeeeeeeee"},
                                 {"ferrow", "0123456789abcdef0123456789abcdef"}}));
    EXPECT_EQ(facts->exceptionClass, "EXC_BAD_ACCESS");
    // Zero is a code like any other and must not be taken for a missing one.
    EXPECT_EQ(facts->code, ErrorCode{std::int64_t{0}});
    EXPECT_EQ(facts->signal, "sigsegv");
    EXPECT_EQ(facts->osVersion, "15.3.1");
    EXPECT_EQ(facts->appVersion, "1.4.2");
    EXPECT_EQ(facts->appBuild, "77");
    EXPECT_TRUE(facts->dedupeKey.starts_with("mk:"));
    // "mk:" and 16 more characters.
    EXPECT_EQ(facts->dedupeKey.size(), 19u);
    // The second list is empty this time, so the key must not depend on which images may be named.
    EXPECT_EQ(MetricKitMap::factsFromDiagnosticJSON(json, CrashFacts::Kind::crash, {"ferrow"}, {})->dedupeKey,
              facts->dedupeKey)
        << "the same diagnostic, the same key";
}

TEST(MetricKitMapTest, AHangKeepsItsLengthAndIsNotFatal)
{
    const auto facts = MetricKitMap::factsFromDiagnosticJSON(fixture("hang-diagnostic.json"),
                                                             CrashFacts::Kind::hang, {"ferrow"}, {});
    ASSERT_TRUE(facts);
    EXPECT_FALSE(facts->fatal);
    EXPECT_EQ(facts->hangMs, 2500);
    EXPECT_EQ(facts->exceptionClass, "NSRangeException");
    EXPECT_EQ(facts->osVersion, "15.2");
    EXPECT_EQ(facts->frames, (std::vector<Frame>{{"ferrow", 2048, true}}));
    EXPECT_FALSE(facts->signal);

    // The top level must be an object: an array or broken text gives nothing, while an empty
    // object gives facts with their fields unset.
    EXPECT_FALSE(MetricKitMap::factsFromDiagnosticJSON("[1,2]", CrashFacts::Kind::crash, {}, {}));
    EXPECT_FALSE(MetricKitMap::factsFromDiagnosticJSON("not json", CrashFacts::Kind::crash, {}, {}));
    const auto bare = MetricKitMap::factsFromDiagnosticJSON("{}", CrashFacts::Kind::crash, {}, {});
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->frames.empty());
    EXPECT_FALSE(bare->code);
}
