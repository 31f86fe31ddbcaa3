#pragma once

// Where the code was, without a word about the user: return addresses become an image name and an
// offset, and the image is named only when it is one of the application's own, lies inside the
// application's install folder, or is one of the distribution's libraries. Any other image (a plug-in
// or library from the user's home, say) keeps its offset and loses its name.

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace VeyLogKit {

struct Frame {
    std::optional<std::string> image;
    std::uint64_t offset = 0;
    bool own = false;

    bool operator==(const Frame&) const = default;
    // The image name (or "?"), "+" and the offset in decimal.
    std::string key() const;
};

class Frames final {
public:
    Frames() = delete;

    // The distribution's library folders.
    static constexpr std::array<std::string_view, 5> systemPrefixes{"/usr/lib/", "/lib/", "/usr/lib64/",
                                                                    "/lib64/", "/usr/libexec/"};

    // The images of the process as they were at start: path and load address.
    struct Image {
        std::string path;
        std::uintptr_t base = 0;
        std::uintptr_t end = 0; // one past the highest mapped address
        // The first 16 bytes of the image's GNU build id, in 32 lower-case hexadecimal digits, which
        // is as long as a record's image identifier may be; empty when the image carries none.
        std::string buildID;
    };

    // Loads what the first stack walk needs (the unwinder is loaded lazily on the first call, which a
    // signal handler must never do) and takes the list of loaded images. Called once at start.
    static void prepare();
    // The images taken by prepare() (the main program under its procfs path), empty before it.
    static const std::vector<Image>& images();

    // The calling thread's stack, innermost first, without the innermost `skip` return addresses and
    // at most `limit` frames. Addresses no image holds are left out.
    static std::vector<Frame> current(std::size_t skip, std::size_t limit,
                                      const std::set<std::string>& ownImages, std::string_view appDir);
    // Frames for return addresses, named by the same rules.
    static std::vector<Frame> place(const void* const* addresses, std::size_t count,
                                    const std::set<std::string>& ownImages, std::string_view appDir);
    // Whether an image path may be named: it begins with the install folder (ending in "/") or with
    // one of the system prefixes.
    static bool nameable(std::string_view path, std::string_view appDir);
    // The module names of every image taken at start whose path is nameable.
    static std::set<std::string> nameableLoadedImages(std::string_view appDir);
    // The resolved path of the running program.
    static std::string ownExecutable();
    // Whether an image is the program's own: the program itself, or an image in the program's folder
    // or in the folder of its own libraries, lib/ferrow beside that folder (a build tree keeps them
    // under the program's folder, an install under lib/ferrow).
    static bool isOwnImage(std::string_view path, std::string_view executable);
    // The module names of the program and of every image taken at start that is the program's own.
    static std::set<std::string> ownImages(std::string_view executable);
};

} // namespace VeyLogKit
