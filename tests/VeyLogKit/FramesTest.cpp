#include "VeyLogKit/Frames.h"

#include "VeyLogKit/Grammar.h"

#include <algorithm>
#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace VeyLogKit;

namespace {

// Kept out of line so that it has a frame of its own on the stack.
[[gnu::noinline]] std::vector<Frame> stackHere(std::size_t skip, std::size_t limit,
                                               const std::set<std::string>& own)
{
    auto frames = Frames::current(skip, limit, own, "/opt/ferrow/");
    asm volatile("" ::: "memory");
    return frames;
}

} // namespace

TEST(FramesTest, OnlyOwnInstalledAndSystemImagesAreNamed)
{
    const struct {
        const char* path;
        bool nameable;
    } rows[] = {{"/opt/ferrow/lib/libVeyLogKit.so", true},   {"/usr/lib/x86_64-linux-gnu/libc.so.6", true},
                {"/lib/x86_64-linux-gnu/libm.so.6", true},   {"/usr/libexec/helper", true},
                {"/home/ann/.local/lib/libtheme.so", false}, {"/home/ann/usr/lib/libfoo.so", false},
                {"/opt/ferrowx/lib/libfoo.so", false},       {"/usr/local/lib/libfoo.so", false}};
    for (const auto& row : rows)
        EXPECT_EQ(Frames::nameable(row.path, "/opt/ferrow/"), row.nameable) << row.path;
    EXPECT_FALSE(Frames::nameable("/opt/ferrow/lib/x.so", "/opt/ferrow")) << "a folder path must end in /";
}

// The program's own libraries, installed in lib/ferrow beside its bin/ folder (and named by the loader
// as the run path found them), or lying under the program's folder in a build tree, are its own code.
TEST(FramesTest, TheProgramsOwnLibrariesAreOwnImages)
{
    const struct {
        const char* path;
        const char* executable;
        bool own;
    } rows[] = {
        {"/opt/f/bin/ferrow", "/opt/f/bin/ferrow", true},
        {"/opt/f/lib/ferrow/libFerrowApp.so", "/opt/f/bin/ferrow", true},
        {"/opt/f/bin/../lib/ferrow/libRcloneKit.so", "/opt/f/bin/ferrow", true},
        {"/home/ann/.local/lib/ferrow/libVeyLogKit.so", "/home/ann/.local/bin/ferrow", true},
        {"/build/src/Ferrow/libFerrowApp.so", "/build/src/ferrow", true},
        {"/opt/f/lib/ferrow/plugins/libx.so", "/opt/f/bin/ferrow", false},
        {"/opt/f/lib/libFerrowApp.so", "/opt/f/bin/ferrow", false},
        {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "/usr/bin/ferrow", false},
        {"/usr/lib/ferrow/libFerrowApp.so", "/usr/bin/ferrow", true},
        {"/home/ann/lib/ferrow/libFerrowApp.so", "/opt/f/bin/ferrow", false},
        {"/opt/f/bin/../../evil/libx.so", "/opt/f/bin/ferrow", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Frames::isOwnImage(row.path, row.executable), row.own) << row.path;
    // The running test program is its own image, whatever else it loaded.
    Frames::prepare();
    EXPECT_TRUE(
        Frames::ownImages(Frames::ownExecutable()).contains(Grammar::moduleName(Frames::ownExecutable())));
}

TEST(FramesTest, TheStackIsPlacedInItsImages)
{
    Frames::prepare();
    const std::string program = Grammar::moduleName(Frames::ownExecutable());
    const auto frames = stackHere(0, 8, {program});
    ASSERT_FALSE(frames.empty());
    // The innermost frame is this test program's own function.
    EXPECT_TRUE(frames.front().own);
    EXPECT_EQ(frames.front().image, program);

    // The test program is under no install folder: without being own, it is not named.
    const auto unnamed = stackHere(0, 1, {});
    ASSERT_EQ(unnamed.size(), 1u);
    EXPECT_FALSE(unnamed.front().image);
    EXPECT_EQ(unnamed.front().offset, frames.front().offset);

    EXPECT_TRUE(stackHere(0, 0, {program}).empty());
    EXPECT_TRUE(stackHere(10'000, 8, {program}).empty());

    // An address inside the C library is named and not own.
    const void* address = reinterpret_cast<const void*>(&::dladdr);
    Dl_info info{};
    ASSERT_NE(::dladdr(address, &info), 0);
    const auto placed = Frames::place(&address, 1, {program}, "/opt/ferrow/");
    ASSERT_EQ(placed.size(), 1u);
    if (Frames::nameable(info.dli_fname, "/opt/ferrow/")) {
        EXPECT_EQ(placed[0].image, Grammar::moduleName(info.dli_fname));
    }
    EXPECT_FALSE(placed[0].own);
    const void* nothing = nullptr;
    EXPECT_TRUE(Frames::place(&nothing, 1, {program}, "/opt/ferrow/").empty());

    const auto images = Frames::nameableLoadedImages("/opt/ferrow/");
    EXPECT_FALSE(images.contains(program));
    EXPECT_TRUE(Frames::nameableLoadedImages(
                    Frames::ownExecutable().substr(0, Frames::ownExecutable().rfind('/') + 1))
                    .contains(program));
}

// Images taken at start are placed from their address ranges, an image loaded later by asking the
// loader: either way a frame names the image and offset that the loader gives for the address.
TEST(FramesTest, FramesNameWhatTheLoaderSaysForImagesTakenAtStartAndLoadedLater)
{
    Frames::prepare();
    // The late library is one of Debian's base libraries that this build has not loaded at start; a
    // sanitized build links some of them.
    struct Candidate {
        const char* stem;
        const char* file;
        const char* symbol;
    };
    static constexpr Candidate kCandidates[] = {
        {"libbz2", "libbz2.so.1", "BZ2_bzlibVersion"}, {"libacl", "libacl.so.1", "acl_init"},
        {"libuuid", "libuuid.so.1", "uuid_generate"},  {"libmd", "libmd.so.0", "MD5Init"},
        {"libattr", "libattr.so.1", "attr_copy_file"},
    };
    const Candidate* chosen = nullptr;
    void* late = nullptr;
    for (const Candidate& candidate : kCandidates) {
        const bool loaded = std::ranges::any_of(Frames::images(), [&](const auto& image) {
            return image.path.find(candidate.stem) != std::string::npos;
        });
        if (loaded)
            continue;
        late = ::dlopen(candidate.file, RTLD_NOW | RTLD_LOCAL);
        if (late && ::dlsym(late, candidate.symbol)) {
            chosen = &candidate;
            break;
        }
        if (late)
            ::dlclose(late);
        late = nullptr;
    }
    if (!chosen)
        GTEST_SKIP() << "every library this test could load late is loaded at start";
    const void* addresses[] = {
        reinterpret_cast<const void*>(&stackHere),
        reinterpret_cast<const void*>(&Frames::prepare),
        reinterpret_cast<const void*>(&::dladdr),
        ::dlsym(late, chosen->symbol),
    };
    const std::string program = Grammar::moduleName(Frames::ownExecutable());
    Dl_info kit{};
    ASSERT_NE(::dladdr(addresses[1], &kit), 0);
    const std::string kitName = Grammar::moduleName(kit.dli_fname);
    const auto placed = Frames::place(addresses, std::size(addresses), {program, kitName}, "/");
    ASSERT_EQ(placed.size(), std::size(addresses));
    for (std::size_t i = 0; i < std::size(addresses); ++i) {
        SCOPED_TRACE(i);
        Dl_info info{};
        ASSERT_NE(::dladdr(addresses[i], &info), 0);
        const std::string name = i == 0 ? program : Grammar::moduleName(info.dli_fname);
        EXPECT_EQ(placed[i].image, name);
        EXPECT_EQ(placed[i].offset, reinterpret_cast<std::uintptr_t>(addresses[i]) -
                                        reinterpret_cast<std::uintptr_t>(info.dli_fbase));
        EXPECT_EQ(placed[i].own, i < 2);
    }
    ASSERT_TRUE(placed[3].image);
    EXPECT_EQ(placed[3].image->rfind(chosen->stem, 0), 0u) << *placed[3].image;
    ::dlclose(late);
}
