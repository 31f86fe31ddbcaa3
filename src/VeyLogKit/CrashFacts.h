#pragma once

// Every crash or hang the kit learns of, whichever source found it, reduced to a summary that holds
// no message and no path: the exception class, code, signal and termination category as words, the
// hang's length, the top of the stack as image-relative frames, the identities of those images, the
// versions, and a key that recognises the same report when it turns up again.

#include "VeyLogKit/Frames.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace VeyLogKit {

struct JSONWriter;

// The code an error or crash record carries: a number, or a word.
struct ErrorCode {
    std::variant<std::int64_t, std::string> value;

    bool operator==(const ErrorCode&) const = default;
    // An integer of magnitude below 2^53, else a word made by `Grammar::wordFromConstant`; none for
    // the empty text or anything that is neither.
    static std::optional<ErrorCode> fromText(std::string_view text);
    // The decimal number or the word; the signature's part for the code.
    std::string text() const;
    // Appends "ec" with the number (magnitude at most 2^53 - 1) or the quoted word; nothing otherwise.
    void write(JSONWriter& writer) const;
};

// One frame as a capture source read it, with its image's UUID exactly as the source gave it.
struct ReportFrame {
    Frame frame;
    std::optional<std::string> uuid;
};

struct CrashFacts {
    enum class Kind { crash, hang };
    enum class Source { metrickit, ips, marker, watchdog };
    struct Image {
        std::string name;
        std::string uuid;
        bool operator==(const Image&) const = default;
    };
    struct Kept {
        std::vector<Frame> frames;
        std::optional<Frame> ownBelow;
        std::vector<Image> images;
    };

    static constexpr std::size_t keptFrames = 12;

    Kind kind = Kind::crash;
    Source source = Source::marker;
    std::optional<std::string> exceptionClass;
    std::optional<ErrorCode> code;
    std::optional<std::string> signal;
    std::optional<std::string> category;
    std::optional<std::int64_t> hangMs;
    bool fatal = false;
    std::vector<Frame> frames;
    std::optional<Frame> ownBelow;
    std::vector<Image> images;
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;
    std::optional<std::string> osVersion;
    std::string dedupeKey;

    bool operator==(const CrashFacts&) const = default;

    static std::string_view word(Kind kind);
    static std::string_view word(Source source);
    static std::optional<Source> sourceFromWord(std::string_view word);

    // The top 12 entries of a stack (absent ones counted, not kept), the first own frame below them
    // when none of them is own, and their images' identities. Reads no further than that own frame.
    template <typename Next> static Kept keep(Next next);
    static Kept keep(const std::vector<std::optional<ReportFrame>>& stack);

    // 16 hexadecimal digits over the kind, the class (or signal, or kind), the code and the first five
    // own frames: the same for the same fault on every machine and at every frame limit.
    std::string signature() const;
    // Appends the facts' keys, each after a comma, to the record object the writer holds open.
    void write(JSONWriter& writer, int frameLimit) const;

    // The version number in a system's version text ("Ubuntu 24.04.1 LTS" gives "24.04.1").
    static std::optional<std::string> osNumber(std::optional<std::string_view> text);
    // A duration text ("1500", "2.5 sec", "3 minutes") in whole milliseconds.
    static std::optional<std::int64_t> milliseconds(std::optional<std::string_view> text);
    static std::optional<std::string> machException(std::int64_t number);
    // The signal's lower-case name ("sigsegv"), looked up by the signal itself so that no platform's
    // numbering becomes part of a word.
    static std::optional<std::string> signalWord(int signal);

private:
    static void addImage(std::vector<Image>& images, const ReportFrame& frame);
};

template <typename Next> CrashFacts::Kept CrashFacts::keep(Next next)
{
    // `next` gives, per entry, an optional<optional<ReportFrame>>: none at the end of the stack.
    Kept kept;
    std::vector<ReportFrame> retained;
    std::optional<ReportFrame> below;
    std::size_t taken = 0;
    bool ownAmongKept = false;
    while (true) {
        if (taken >= keptFrames && ownAmongKept)
            break;
        auto entry = next();
        if (!entry)
            break;
        ++taken;
        if (taken <= keptFrames) {
            if (*entry) {
                ownAmongKept = ownAmongKept || (**entry).frame.own;
                retained.push_back(std::move(**entry));
            }
            continue;
        }
        if (*entry && (**entry).frame.own) {
            below = std::move(**entry);
            break;
        }
    }
    for (const ReportFrame& frame : retained) {
        kept.frames.push_back(frame.frame);
        addImage(kept.images, frame);
    }
    if (below) {
        kept.ownBelow = below->frame;
        addImage(kept.images, *below);
    }
    return kept;
}

} // namespace VeyLogKit
