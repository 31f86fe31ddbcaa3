/*
 * Parses codes, durations, version numbers and signals into plain values, then turns the collected
 * facts into record fields and a signature. Parsing answers an optional, so text that doesn't fit
 * gives none instead of an error. Stack entries pass through keep, which fills the frames,
 * ownBelow and images that signature() and write() read later. The signature hashes the facts as
 * held, while write() checks most text fields against Grammar and leaves out those that fail; a
 * field missing from the record can therefore still have shaped its signature.
 */
#include "VeyLogKit/CrashFacts.h"

#include "VeyLogKit/Grammar.h"
#include "VeyLogKit/Hash.h"
#include "VeyLogKit/JSONWriter.h"

#include <QChar>
#include <QList>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>

namespace VeyLogKit {

namespace {

// Up to this magnitude each integer is exact in a double, so a JSON reader that holds numbers as
// doubles gets back the value written.
constexpr std::int64_t kExactLimit = 9'007'199'254'740'991; // 2^53 - 1

// Each character of separators splits on its own, and empty pieces are dropped: "a  (b)" split on
// " ()" gives "a" and "b". The pieces are views into text, which must outlive them.
std::vector<std::string_view> splitOn(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t stop = text.find_first_of(separators, start);
        const std::size_t end = stop == std::string_view::npos ? text.size() : stop;
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        if (stop == std::string_view::npos)
            break;
        start = stop + 1;
    }
    return pieces;
}

bool isHexUuid(std::string_view text)
{
    return text.size() == 32 && Grammar::isHex(text, 32);
}

// A frame without a usable image name or with an offset above kExactLimit still yields an object,
// so it keeps its place in the stack order. The bound also makes the cast to a signed offset
// lossless.
std::string frameObject(const Frame& frame)
{
    if (frame.image && Grammar::isImage(*frame.image) &&
        frame.offset <= static_cast<std::uint64_t>(kExactLimit)) {
        JSONWriter writer = JSONWriter::object();
        writer.string("m", *frame.image);
        writer.integer("o", static_cast<std::int64_t>(frame.offset));
        writer.close();
        return writer.text;
    }
    return R"({"m":"?"})";
}

} // namespace

std::optional<ErrorCode> ErrorCode::fromText(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::string_view digits = text;
    // std::from_chars takes a minus sign but no plus, so a leading plus is removed first.
    if (digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The number must use up the text, so "12ab" is not whole. The last condition refuses "+-5",
    // which would otherwise read as -5 once the plus is gone.
    const bool whole = !digits.empty() && error == std::errc() && end == digits.data() + digits.size() &&
                       !(text.front() == '+' && !digits.empty() && digits.front() == '-');
    if (whole && number > -kExactLimit - 1 && number < kExactLimit + 1)
        return ErrorCode{number};
    // A whole number beyond the limit, such as 9007199254740992, ends here and is not tried as a
    // word.
    if (whole)
        return std::nullopt;
    if (auto word = Grammar::wordFromConstant(text))
        return ErrorCode{std::move(*word)};
    return std::nullopt;
}

std::string ErrorCode::text() const
{
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    return std::get<std::string>(value);
}

void ErrorCode::write(JSONWriter& writer) const
{
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        // The value is a public field and may not have come from fromText, so the range is tested
        // again before writing; the word below is likewise tested again.
        if (*number >= -kExactLimit && *number <= kExactLimit)
            writer.integer("ec", *number);
        return;
    }
    const auto& word = std::get<std::string>(value);
    if (Grammar::isWord(word))
        writer.string("ec", word);
}

std::string_view CrashFacts::word(Kind kind)
{
    return kind == Kind::crash ? "crash" : "hang";
}

std::string_view CrashFacts::word(Source source)
{
    switch (source) {
    case Source::metrickit:
        return "metrickit";
    case Source::ips:
        return "ips";
    case Source::marker:
        return "marker";
    case Source::watchdog:
        return "watchdog";
    }
    return "marker";
}

std::optional<CrashFacts::Source> CrashFacts::sourceFromWord(std::string_view text)
{
    // Compares against word(source), so the spellings live in one place. A new source has to be
    // added to this list as well as to the switch, or its word will not be read back.
    for (const Source source : {Source::metrickit, Source::ips, Source::marker, Source::watchdog})
        if (word(source) == text)
            return source;
    return std::nullopt;
}

// The first UUID seen for an image name wins. A frame lacking a UUID records nothing, so a later
// frame of the same image can still supply it. Dashes are removed and letters lowered ("AB-12"
// becomes "ab12"), since write() accepts only 32 hexadecimal digits without dashes.
void CrashFacts::addImage(std::vector<Image>& images, const ReportFrame& frame)
{
    if (!frame.frame.image || !frame.uuid)
        return;
    const std::string& name = *frame.frame.image;
    if (std::any_of(images.begin(), images.end(), [&](const Image& image) { return image.name == name; }))
        return;
    std::string uuid;
    for (const char c : *frame.uuid)
        if (c != '-')
            uuid += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    images.push_back(Image{name, std::move(uuid)});
}

CrashFacts::Kept CrashFacts::keep(const std::vector<std::optional<ReportFrame>>& stack)
{
    std::size_t at = 0;
    // Two levels of optional keep two cases apart: an empty outer one ends the stack, while an
    // empty inner one is an absent entry that still counts towards the top 12.
    return keep([&]() -> std::optional<std::optional<ReportFrame>> {
        if (at >= stack.size())
            return std::nullopt;
        return stack[at++];
    });
}

// Joins the parts with '|' and hashes them: a crash with only the signal "sigsegv" and no own
// frames hashes "crash|sigsegv|". The bar after the signal stays even without a code, so positions
// don't shift. Changing the order, the separators or the cap of five changes the signatures, and
// they no longer match those of earlier records.
std::string CrashFacts::signature() const
{
    std::vector<std::string> parts;
    for (const Frame& frame : frames)
        if (frame.own)
            parts.push_back(frame.key());
    // ownBelow stands in only when no kept frame is the program's own.
    if (parts.empty() && ownBelow)
        parts.push_back(ownBelow->key());
    std::string text(word(kind));
    text += '|';
    text += exceptionClass ? *exceptionClass : signal ? *signal : std::string(word(kind));
    text += '|';
    text += code ? code->text() : std::string();
    for (std::size_t i = 0; i < parts.size() && i < 5; ++i) {
        text += '|';
        text += parts[i];
    }
    const Hash::Digest digest = Hash::sha256(text);
    // The first 8 bytes of the digest give the 16 hexadecimal digits.
    return Hash::hex(std::span<const std::uint8_t>(digest.data(), 8));
}

void CrashFacts::write(JSONWriter& writer, int frameLimit) const
{
    writer.string("src", word(source));
    if (exceptionClass && Grammar::isClass(*exceptionClass))
        writer.string("en", *exceptionClass);
    if (code)
        code->write(writer);
    if (signal && Grammar::isWord(*signal))
        writer.string("sgn", *signal);
    if (category && Grammar::isWord(*category))
        writer.string("tc", *category);
    if (hangMs)
        writer.integer("ms", std::clamp<std::int64_t>(*hangMs, 0, 2'147'483'647));
    writer.prefix("fatal");
    writer.text += fatal ? "true" : "false";
    // Computed from all the held frames, before the limit below shortens the written list.
    writer.string("sig", signature());

    const std::size_t limit = static_cast<std::size_t>(std::clamp(frameLimit, 0, 12));
    std::vector<Frame> written(frames.begin(),
                               frames.begin() + static_cast<std::ptrdiff_t>(std::min(limit, frames.size())));
    // Makes room for the own frame without passing the limit: with a limit of 12 and 12 foreign
    // frames, the twelfth gives way and ownBelow is written last. A limit of 0 writes no frames at
    // all.
    if (ownBelow && limit > 0 &&
        std::none_of(written.begin(), written.end(), [](const Frame& frame) { return frame.own; })) {
        if (written.size() == limit)
            written.pop_back();
        written.push_back(*ownBelow);
    }
    std::vector<std::string> objects;
    for (const Frame& frame : written)
        objects.push_back(frameObject(frame));
    if (!objects.empty())
        writer.array("fr", objects);

    std::vector<std::string> imageObjects;
    for (const Image& image : images) {
        if (imageObjects.size() == 64)
            break;
        // Only images of frames that were really written are listed, so a lower frame limit also
        // shortens this list. A frame with no image compares unequal to every name.
        const bool used = std::any_of(written.begin(), written.end(),
                                      [&](const Frame& frame) { return frame.image == image.name; });
        if (!used || !Grammar::isImage(image.name) || !isHexUuid(image.uuid))
            continue;
        JSONWriter object = JSONWriter::object();
        object.string("i", image.name);
        object.string("u", image.uuid);
        object.close();
        imageObjects.push_back(std::move(object.text));
    }
    if (!imageObjects.empty())
        writer.array("img", imageObjects);

    if (appVersion && Grammar::isVersion(*appVersion))
        writer.string("cv", *appVersion);
    if (appBuild) {
        // Lowered before the check, so the form tested is the form written.
        std::string lower = *appBuild;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (Grammar::isBuild(lower))
            writer.string("cb", lower);
    }
    if (osVersion && Grammar::isOS(*osVersion))
        writer.string("cos", *osVersion);
}

std::optional<std::string> CrashFacts::osNumber(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    // The first piece that starts with a number and holds only numbers and dots wins: "Ubuntu
    // 24.04.1 LTS" skips "Ubuntu" and returns "24.04.1". The test runs on whole code points, so a
    // character outside the basic plane is not judged by its surrogate halves.
    for (const std::string_view piece : splitOn(*text, " ()")) {
        const QString unicode = QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size()));
        const auto numeric = [](char32_t c) { return QChar::isNumber(c); };
        const auto scalars = unicode.toUcs4();
        if (scalars.isEmpty() || !numeric(scalars.front()))
            continue;
        if (std::all_of(scalars.begin(), scalars.end(), [&](char32_t c) { return c == U'.' || numeric(c); }))
            return std::string(piece);
    }
    return std::nullopt;
}

std::optional<std::int64_t> CrashFacts::milliseconds(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    const auto pieces = splitOn(*text, " ");
    if (pieces.empty())
        return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(pieces[0].data(), pieces[0].data() + pieces[0].size(), number);
    // The first piece must be a number and nothing else, so "2.5s" is refused while "2.5 s"
    // passes. std::from_chars also reads "inf" and "nan", hence the finiteness test. Below 1e9,
    // even minutes give under 6e13 milliseconds, well inside the integer's range.
    if (error != std::errc() || end != pieces[0].data() + pieces[0].size() || !std::isfinite(number) ||
        number < 0 || number >= 1e9)
        return std::nullopt;
    // A bare number counts as milliseconds; "2.5 sec" becomes 2.5 * 1000 = 2500.
    std::string unit = pieces.size() > 1 ? std::string(pieces[1]) : std::string("ms");
    std::transform(unit.begin(), unit.end(), unit.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    double scale = 0;
    if (unit == "ms" || unit == "msec")
        scale = 1;
    else if (unit == "s" || unit == "sec" || unit == "secs" || unit == "second" || unit == "seconds")
        scale = 1000;
    else if (unit == "min" || unit == "mins" || unit == "minutes")
        scale = 60000;
    else
        return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(number * scale));
}

std::optional<std::string> CrashFacts::machException(std::int64_t number)
{
    static constexpr std::string_view names[] = {
        "EXC_BAD_ACCESS", "EXC_BAD_INSTRUCTION", "EXC_ARITHMETIC",   "EXC_EMULATION", "EXC_SOFTWARE",
        "EXC_BREAKPOINT", "EXC_SYSCALL",         "EXC_MACH_SYSCALL", "EXC_RPC_ALERT", "EXC_CRASH",
        "EXC_RESOURCE",   "EXC_GUARD",           "EXC_CORPSE_NOTIFY"};
    // Numbers start at 1 and index the table less one, so 1 gives "EXC_BAD_ACCESS" and 13 the last
    // entry; the order of the names is therefore part of the result.
    if (number < 1 || number > static_cast<std::int64_t>(std::size(names)))
        return std::nullopt;
    return std::string(names[number - 1]);
}

std::optional<std::string> CrashFacts::signalWord(int signal)
{
    struct Name {
        int signal;
        std::string_view word;
    };
    static const Name names[] = {{SIGHUP, "sighup"},   {SIGINT, "sigint"},   {SIGQUIT, "sigquit"},
                                 {SIGILL, "sigill"},   {SIGTRAP, "sigtrap"}, {SIGABRT, "sigabrt"},
                                 {SIGFPE, "sigfpe"},   {SIGKILL, "sigkill"}, {SIGBUS, "sigbus"},
                                 {SIGSEGV, "sigsegv"}, {SIGSYS, "sigsys"},   {SIGPIPE, "sigpipe"},
                                 {SIGALRM, "sigalrm"}, {SIGTERM, "sigterm"}};
    for (const Name& name : names)
        if (name.signal == signal)
            return std::string(name.word);
    return std::nullopt;
}

} // namespace VeyLogKit
