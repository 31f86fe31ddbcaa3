/*
 * Reduces one diagnostic's JSON to CrashFacts from two of its parts: callStackTree gives the
 * frames, diagnosticMetaData the exception, signal, hang length and versions. Only a document that
 * is not a JSON object yields nothing; deeper down, a missing or mistyped field costs just its own
 * fact. The caller's kind decides whether the facts are fatal and whether a hang length is read,
 * and the two module sets decide which module names are kept.
 */
#include "VeyLogKit/MetricKitMap.h"

#include "VeyLogKit/Grammar.h"
#include "VeyLogKit/Hash.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace VeyLogKit {

namespace {

constexpr double kExactLimit = 9'007'199'254'740'991.0; // 2^53 - 1

std::optional<std::string> text(const QJsonValue& value)
{
    return value.isString() ? std::optional(value.toString().toStdString()) : std::nullopt;
}

// An array whose every element is an object, else none.
std::optional<QJsonArray> objects(const QJsonValue& value)
{
    // An empty array passes this check and comes back empty, so callers test for that themselves.
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        if (!element.isObject())
            return std::nullopt;
    return array;
}

} // namespace

std::optional<CrashFacts> MetricKitMap::factsFromDiagnosticJSON(std::string_view json, CrashFacts::Kind kind,
                                                                const std::set<std::string>& ownImages,
                                                                const std::set<std::string>& nameable)
{
    // Kept for the whole call: it is parsed here and hashed for the key at the end.
    const QByteArray bytes(json.data(), static_cast<qsizetype>(json.size()));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    // toObject gives an empty object for a missing or mistyped value, so the lookups below need no
    // checks of their own.
    const QJsonObject meta = top.value(u"diagnosticMetaData").toObject();
    std::optional<QJsonObject> stack;
    if (const auto stacks = objects(top.value(u"callStackTree").toObject().value(u"callStacks"))) {
        for (const QJsonValue& candidate : *stacks)
            if (candidate.toObject().value(u"threadAttributed").toBool(false)) {
                stack = candidate.toObject();
                break;
            }
        // With no thread marked as attributed, the first stack stands in.
        if (!stack && !stacks->isEmpty())
            stack = stacks->first().toObject();
    }
    std::vector<std::optional<ReportFrame>> frames;
    std::optional<QJsonArray> level = stack ? objects(stack->value(u"callStackRootFrames")) : std::nullopt;
    // Goes down one level per turn and ends where subFrames is missing, empty or holds a
    // non-object. With A above B and C, and B above D, the frames are A, B, D; C is passed over.
    while (level && !level->isEmpty()) {
        const QJsonObject frame = level->first().toObject();
        const QJsonValue offset = frame.value(u"offsetIntoBinaryTextSegment");
        // A frame without a usable offset is left out, but the walk still goes on below it.
        if (offset.isDouble() && offset.toDouble() >= 0) {
            const std::string module =
                Grammar::moduleName(text(frame.value(u"binaryName")).value_or("unknown"));
            // A module in neither set loses its name only; its offset and UUID are still kept.
            const bool own = ownImages.contains(module);
            std::optional<std::string> image;
            if (own || nameable.contains(module))
                image = module;
            frames.push_back(ReportFrame{Frame{image, static_cast<std::uint64_t>(offset.toDouble()), own},
                                         text(frame.value(u"binaryUUID"))});
        }
        level = objects(frame.value(u"subFrames"));
    }
    CrashFacts facts;
    facts.kind = kind;
    facts.source = CrashFacts::Source::metrickit;
    facts.fatal = kind == CrashFacts::Kind::crash;
    auto kept = CrashFacts::keep(frames);
    facts.frames = std::move(kept.frames);
    facts.ownBelow = std::move(kept.ownBelow);
    facts.images = std::move(kept.images);
    // The exception's name comes first; if it is absent or fails the class grammar, the Mach
    // exception number is used instead.
    if (const auto name = text(meta.value(u"objectiveCexceptionReason").toObject().value(u"exceptionName"));
        name && Grammar::isClass(*name))
        facts.exceptionClass = name;
    else if (meta.value(u"exceptionType").isDouble())
        facts.exceptionClass =
            CrashFacts::machException(static_cast<std::int64_t>(meta.value(u"exceptionType").toDouble()));
    // Past this limit a double cannot tell neighbouring integers apart: 9007199254740993 reads as
    // 9007199254740992. Such a code is left out rather than stored wrong.
    if (const QJsonValue code = meta.value(u"exceptionCode");
        code.isDouble() && code.toDouble() <= kExactLimit)
        facts.code = ErrorCode{static_cast<std::int64_t>(code.toDouble())};
    if (const QJsonValue signal = meta.value(u"signal"); signal.isDouble())
        facts.signal = CrashFacts::signalWord(static_cast<int>(signal.toDouble()));
    if (kind == CrashFacts::Kind::hang)
        if (const auto duration = text(meta.value(u"hangDuration")))
            facts.hangMs = CrashFacts::milliseconds(*duration);
    facts.appVersion = text(meta.value(u"appVersion"));
    facts.appBuild = text(meta.value(u"appBuildVersion"));
    const auto os = text(meta.value(u"osVersion"));
    facts.osVersion = CrashFacts::osNumber(os ? std::optional<std::string_view>(*os) : std::nullopt);
    // Decoding replaces malformed UTF-8, so the hash is taken over valid text. The key uses the
    // digest's first 8 bytes, and a change of mere whitespace gives another key.
    const std::string valid = QString::fromUtf8(bytes).toStdString();
    const Hash::Digest digest = Hash::sha256(valid);
    facts.dedupeKey = "mk:" + Hash::hex(std::span<const std::uint8_t>(digest.data(), 8));
    return facts;
}

} // namespace VeyLogKit
