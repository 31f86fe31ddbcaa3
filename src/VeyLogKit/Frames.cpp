#include "VeyLogKit/Frames.h"

#include "VeyLogKit/Grammar.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <mutex>
#include <unistd.h>

namespace VeyLogKit {

namespace {

std::vector<Frames::Image>& imageList()
{
    // Never destroyed: the kit still records while the process ends, after the static destructors.
    static auto* const images = new std::vector<Frames::Image>;
    return *images;
}

// The images taken at start, as address ranges in ascending order of their base, each with its
// place in imageList(). The list never changes after the start, so it is read without a lock.
struct Range {
    std::uintptr_t base = 0;
    std::uintptr_t end = 0;
    std::size_t image = 0;
};

std::vector<Range>& rangeList()
{
    static auto* const ranges = new std::vector<Range>;
    return *ranges;
}

// The image taken at start that holds `address`, if any.
const Frames::Image* takenImageAt(std::uintptr_t address)
{
    const std::vector<Range>& ranges = rangeList();
    auto after = std::upper_bound(ranges.begin(), ranges.end(), address,
                                  [](std::uintptr_t at, const Range& range) { return at < range.base; });
    if (after == ranges.begin())
        return nullptr;
    const Range& range = *--after;
    return address < range.end ? &imageList()[range.image] : nullptr;
}

std::once_flag& prepared()
{
    static std::once_flag flag;
    return flag;
}

std::string buildIDOf(const dl_phdr_info& info)
{
    constexpr std::size_t kShown = 16;
    const auto aligned = [](std::size_t size) { return (size + 3) & ~std::size_t{3}; };
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_NOTE)
            continue;
        const auto* at = reinterpret_cast<const unsigned char*>(info.dlpi_addr + header.p_vaddr);
        const unsigned char* const end = at + header.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            std::memcpy(&note, at, sizeof note);
            const unsigned char* name = at + sizeof note;
            const unsigned char* desc = name + aligned(note.n_namesz);
            if (desc > end || desc + note.n_descsz > end)
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                note.n_descsz >= kShown) {
                static constexpr char digits[] = "0123456789abcdef";
                std::string hex;
                for (std::size_t b = 0; b < kShown; ++b) {
                    hex += digits[desc[b] >> 4];
                    hex += digits[desc[b] & 0x0F];
                }
                return hex;
            }
            at = desc + aligned(note.n_descsz);
        }
    }
    return {};
}

int collect(dl_phdr_info* info, size_t, void* data)
{
    auto* images = static_cast<std::vector<Frames::Image>*>(data);
    Frames::Image image;
    image.path = info->dlpi_name ? info->dlpi_name : "";
    image.base = info->dlpi_addr;
    std::uintptr_t end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD)
            end = std::max<std::uintptr_t>(end, info->dlpi_addr + header.p_vaddr + header.p_memsz);
    }
    image.end = end;
    image.buildID = buildIDOf(*info);
    // The main program comes first with an empty name; the vDSO has a name that is no path.
    if (image.path.empty() && images->empty())
        image.path = Frames::ownExecutable();
    if (!image.path.empty() && image.path.front() == '/')
        images->push_back(std::move(image));
    return 0;
}

// An absolute path without "." and ".." parts, read as text: the folders are never looked at.
std::string lexical(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        const std::string_view part = path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? std::string("/") : out;
}

} // namespace

std::string Frame::key() const
{
    return (image ? *image : std::string("?")) + '+' + std::to_string(offset);
}

void Frames::prepare()
{
    std::call_once(prepared(), [] {
        void* warm[4];
        ::backtrace(warm, 4);
        std::vector<Image> images;
        ::dl_iterate_phdr(collect, &images);
        std::vector<Range> ranges;
        for (std::size_t i = 0; i < images.size(); ++i)
            if (images[i].end > images[i].base)
                ranges.push_back(Range{images[i].base, images[i].end, i});
        std::sort(ranges.begin(), ranges.end(),
                  [](const Range& a, const Range& b) { return a.base < b.base; });
        imageList() = std::move(images);
        rangeList() = std::move(ranges);
    });
}

const std::vector<Frames::Image>& Frames::images()
{
    return imageList();
}

std::string Frames::ownExecutable()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

bool Frames::isOwnImage(std::string_view path, std::string_view executable)
{
    // The loader names a library found through the program's run path as that path says,
    // "<program folder>/../lib/ferrow/...".
    const std::string image = lexical(path);
    const std::string program = lexical(executable);
    if (image == program)
        return true;
    const auto slash = program.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    const std::string folder = program.substr(0, slash + 1);
    if (image.starts_with(folder))
        return true;
    const std::string libraries = folder.substr(0, folder.rfind('/', folder.size() - 2) + 1) + "lib/ferrow/";
    return image.starts_with(libraries) && image.find('/', libraries.size()) == std::string::npos;
}

std::set<std::string> Frames::ownImages(std::string_view executable)
{
    std::set<std::string> names;
    if (const std::string own = Grammar::moduleName(executable); !own.empty())
        names.insert(own);
    for (const Image& image : images())
        if (isOwnImage(image.path, executable))
            names.insert(Grammar::moduleName(image.path));
    return names;
}

bool Frames::nameable(std::string_view path, std::string_view appDir)
{
    if (!appDir.empty() && appDir.ends_with('/') && path.starts_with(appDir))
        return true;
    for (const std::string_view prefix : systemPrefixes)
        if (path.starts_with(prefix))
            return true;
    return false;
}

std::set<std::string> Frames::nameableLoadedImages(std::string_view appDir)
{
    std::set<std::string> names;
    for (const Image& image : images())
        if (nameable(image.path, appDir))
            names.insert(Grammar::moduleName(image.path));
    return names;
}

std::vector<Frame> Frames::place(const void* const* addresses, std::size_t count,
                                 const std::set<std::string>& ownImages, std::string_view appDir)
{
    std::vector<Frame> frames;
    frames.reserve(count);
    const std::string executable = images().empty() ? ownExecutable() : images().front().path;
    for (std::size_t i = 0; i < count; ++i) {
        const void* address = addresses[i];
        if (!address)
            continue;
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        // An image taken at start is found among their address ranges and named by its path then (the
        // main program by its procfs path, not by whatever its command line said). Only an image loaded
        // later is asked of the loader, whose answer searches the image's symbols and costs far more
        // than the walk itself.
        std::string_view path;
        std::uintptr_t base = 0;
        if (const Image* image = takenImageAt(at)) {
            path = image->path;
            base = image->base;
        } else {
            Dl_info info{};
            if (::dladdr(address, &info) == 0 || !info.dli_fname || !info.dli_fbase)
                continue;
            path = info.dli_fname;
            base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
            bool known = false;
            for (const Image& taken : images())
                if (!known && taken.base == base) {
                    path = taken.path;
                    known = true;
                }
            // A relative path can only be the main program's.
            if (!known && (path.empty() || path.front() != '/'))
                path = executable;
        }
        const std::string name = Grammar::moduleName(path);
        const std::uint64_t offset = at - base;
        if (ownImages.contains(name))
            frames.push_back(Frame{name, offset, true});
        else if (nameable(path, appDir))
            frames.push_back(Frame{name, offset, false});
        else
            frames.push_back(Frame{std::nullopt, offset, false});
    }
    return frames;
}

std::vector<Frame> Frames::current(std::size_t skip, std::size_t limit,
                                   const std::set<std::string>& ownImages, std::string_view appDir)
{
    if (limit == 0)
        return {};
    constexpr int kDeepest = 128;
    void* addresses[kDeepest];
    const int depth = ::backtrace(addresses, kDeepest);
    // The caller's stack starts where this function returns to; whatever lies before it (this
    // function, a sanitizer's wrapper of backtrace) is never part of it.
    const void* const caller = __builtin_return_address(0);
    std::size_t callerAt = 1;
    for (int i = 0; i < depth && i < 4; ++i)
        if (addresses[i] == caller) {
            callerAt = static_cast<std::size_t>(i);
            break;
        }
    const std::size_t first = callerAt + skip;
    if (depth <= 0 || first >= static_cast<std::size_t>(depth))
        return {};
    const std::size_t count = std::min(limit, static_cast<std::size_t>(depth) - first);
    return place(addresses + first, count, ownImages, appDir);
}

} // namespace VeyLogKit
