/*
 * Finds crash reports in a folder and reduces each to crash facts. pending picks file names,
 * checks each file before reading it and hands the bytes to parse; the dedupe key that parse
 * builds then decides between found and seen. parse reads the header line and the body, refuses
 * what is not a report of the wanted bundle, then chooses one stack and resolves its frames
 * against the image list. Nothing is remembered between calls: the caller brings the set of seen
 * keys.
 */
#include "VeyLogKit/IPSReport.h"

#include "VeyLogKit/Grammar.h"
#include "VeyLogKit/Hash.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <sys/stat.h>

namespace VeyLogKit {

namespace {

// Up to here a double holds every whole number exactly. A larger code may have been rounded on its
// way through a double, so parse leaves it out.
constexpr double kExactLimit = 9'007'199'254'740'991.0; // 2^53 - 1

// None for a missing field or another type, while an empty string counts as a value. The fallbacks
// in parse therefore apply to missing fields, not to empty ones.
std::optional<std::string> text(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString().toStdString();
}

// None for malformed JSON and also for well-formed JSON whose root is not an object.
std::optional<QJsonObject> objectOf(QByteArrayView bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// JSON has one number type, so 3.0 passes as an integer and 3.5 does not.
bool isInteger(const QJsonValue& value)
{
    return value.isDouble() && std::floor(value.toDouble()) == value.toDouble();
}

} // namespace

std::string IPSReport::appBundleDir(std::string_view executable)
{
    constexpr std::string_view app = ".app/";
    // The last match wins, so a program nested in another bundle gets the inner one:
    // "/A.app/Contents/B.app/MacOS/B" gives "/A.app/Contents/B.app/".
    if (const auto at = executable.rfind(app); at != std::string_view::npos)
        return std::string(executable.substr(0, at + app.size()));
    const auto slash = executable.rfind('/');
    // "/usr/bin/tool" gives "/usr/bin/"; a bare name without a slash gives "/".
    return slash == std::string_view::npos ? std::string("/") : std::string(executable.substr(0, slash + 1));
}

// Only the checks up to the bundle comparison can refuse a report. After them, a missing or
// mistyped field reads as an empty object or array and merely leaves its fact unset.
std::optional<CrashFacts> IPSReport::parse(std::string_view bytes, const std::optional<std::string>& bundleID,
                                           const std::set<std::string>& ownImages)
{
    const auto feed = bytes.find('\n');
    if (feed == std::string_view::npos)
        return std::nullopt;
    const auto header = objectOf(QByteArrayView(bytes.data(), static_cast<qsizetype>(feed)));
    const auto body =
        objectOf(QByteArrayView(bytes.data() + feed + 1, static_cast<qsizetype>(bytes.size() - feed - 1)));
    if (!header || !body)
        return std::nullopt;
    // A missing type is an empty optional, which never equals the text, so it is refused too.
    if (text(header->value(u"bug_type")) != "309")
        return std::nullopt;
    const QJsonObject bundleInfo = body->value(u"bundleInfo").toObject();
    std::optional<std::string> reportBundle = text(header->value(u"bundleID"));
    if (!reportBundle)
        reportBundle = text(bundleInfo.value(u"CFBundleIdentifier"));
    // When a bundle is asked for, a report that names none is refused as well; without one,
    // reports of any bundle pass.
    if (bundleID && reportBundle != bundleID)
        return std::nullopt;

    const QJsonArray images = body->value(u"usedImages").toArray();
    // The first own image fixes the application's folder. This must happen before the frames are
    // walked, because Frames::nameable judges each path against it.
    std::optional<std::string> appDir;
    for (const QJsonValue& image : images)
        if (const auto path = text(image.toObject().value(u"path"));
            path && ownImages.contains(Grammar::moduleName(*path))) {
            appDir = appBundleDir(*path);
            break;
        }

    const QJsonArray threads = body->value(u"threads").toArray();
    std::optional<QJsonObject> crashed;
    for (const QJsonValue& thread : threads)
        if (thread.toObject().value(u"triggered").toBool(false) &&
            thread.toObject().value(u"triggered").isBool()) {
            crashed = thread.toObject();
            break;
        }
    if (!crashed) {
        const QJsonValue faulting = body->value(u"faultingThread");
        // The fallback index must be whole and within the thread list. Otherwise no thread is
        // chosen and the report is still accepted, without frames from a thread.
        if (isInteger(faulting) && faulting.toDouble() >= 0 && faulting.toDouble() < threads.size())
            crashed = threads.at(static_cast<qsizetype>(faulting.toDouble())).toObject();
    }
    const QJsonObject exception = body->value(u"exception").toObject();
    QJsonArray stack;
    const QJsonValue last = body->value(u"lastExceptionBacktrace");
    // After an abort caused by an uncaught exception, the crashed thread stands in the abort
    // itself, while this backtrace shows where the exception was raised. An empty one falls back
    // to the thread.
    if (text(exception.value(u"signal")) == "SIGABRT" && last.isArray() && !last.toArray().isEmpty())
        stack = last.toArray();
    else if (crashed)
        stack = crashed->value(u"frames").toArray();

    std::vector<std::optional<ReportFrame>> frames;
    for (const QJsonValue& value : stack) {
        const QJsonObject frame = value.toObject();
        const QJsonValue index = frame.value(u"imageIndex");
        const QJsonValue offset = frame.value(u"imageOffset");
        if (!isInteger(index) || index.toDouble() < 0 || index.toDouble() >= images.size() ||
            !offset.isDouble() || offset.toDouble() < 0) {
            // An unresolvable frame keeps its place as an empty entry, so the frames around it do
            // not appear to be neighbours. With 3 images, indexes 0 to 2 resolve and 3 ends here.
            frames.push_back(std::nullopt);
            continue;
        }
        const QJsonObject image = images.at(static_cast<qsizetype>(index.toDouble())).toObject();
        const std::optional<std::string> path = text(image.value(u"path"));
        // The name falls back to the path and then to empty text, which moduleName turns into
        // "unknown".
        const std::string name = text(image.value(u"name")).value_or(path.value_or(std::string()));
        const std::string module = Grammar::moduleName(name);
        const bool own = ownImages.contains(module);
        // Stays empty for an image that is neither own nor nameable; the frame then carries its
        // offset and image identifier without a module name.
        std::optional<std::string> shown;
        if (own || (path && !path->empty() && Frames::nameable(*path, appDir.value_or(std::string()))))
            shown = module;
        frames.push_back(ReportFrame{Frame{shown, static_cast<std::uint64_t>(offset.toDouble()), own},
                                     text(image.value(u"uuid"))});
    }
    CrashFacts facts;
    facts.kind = CrashFacts::Kind::crash;
    facts.source = CrashFacts::Source::ips;
    facts.fatal = true;
    auto kept = CrashFacts::keep(frames);
    facts.frames = std::move(kept.frames);
    facts.ownBelow = std::move(kept.ownBelow);
    facts.images = std::move(kept.images);

    const QJsonArray codes = exception.value(u"rawCodes").toArray();
    if (!codes.isEmpty() && codes.first().isDouble() && codes.first().toDouble() <= kExactLimit)
        facts.code = ErrorCode{static_cast<std::int64_t>(codes.first().toDouble())};
    // The class name is taken unchanged or not at all, whereas the signal below is normalised, so
    // "SIGABRT" becomes "sigabrt".
    if (const auto type = text(exception.value(u"type")); type && Grammar::isClass(*type))
        facts.exceptionClass = type;
    if (const auto signal = text(exception.value(u"signal")))
        facts.signal = Grammar::wordFromConstant(*signal);
    if (const auto category = text(body->value(u"termination").toObject().value(u"namespace")))
        facts.category = Grammar::wordFromConstant(*category);
    facts.appVersion = text(bundleInfo.value(u"CFBundleShortVersionString"));
    if (!facts.appVersion)
        facts.appVersion = text(header->value(u"app_version"));
    facts.appBuild = text(bundleInfo.value(u"CFBundleVersion"));
    if (!facts.appBuild)
        facts.appBuild = text(header->value(u"build_version"));
    const auto train = text(body->value(u"osVersion").toObject().value(u"train"));
    // The view points into train, which has to live until the call returns.
    facts.osVersion = CrashFacts::osNumber(train ? std::optional<std::string_view>(*train) : std::nullopt);
    if (!facts.osVersion) {
        const auto os = text(header->value(u"os_version"));
        facts.osVersion = CrashFacts::osNumber(os ? std::optional<std::string_view>(*os) : std::nullopt);
    }
    std::optional<std::string> incident = text(header->value(u"incident_id"));
    if (!incident)
        incident = text(body->value(u"incident"));
    // The key must come out the same each time a report is read, or a recorded one would look new.
    // Without an incident identifier it is made from the first 4096 bytes at most, as 16
    // hexadecimal digits.
    if (!incident) {
        const QString head = QString::fromUtf8(
            bytes.data(), static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), 4096)));
        const Hash::Digest digest = Hash::sha256(head.toStdString());
        incident = Hash::hex(std::span<const std::uint8_t>(digest.data(), 8));
    }
    facts.dedupeKey = "ips:" + *incident;
    return facts;
}

IPSReport::Scan IPSReport::pending(const std::string& folder, std::string_view processName,
                                   const std::optional<std::string>& bundleID,
                                   const std::set<std::string>& ownImages, const std::set<std::string>& seen,
                                   std::size_t limit)
{
    Scan scan;
    DIR* directory = ::opendir(folder.c_str());
    // A folder that is missing or cannot be opened gives an empty scan, not an error.
    if (!directory)
        return scan;
    std::vector<std::string> names;
    // The dash ends the process name, so "app" does not pick up "apple-1.ips".
    const std::string prefix = std::string(processName) + '-';
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.ends_with(".ips") && name.starts_with(prefix))
            names.push_back(name);
    }
    ::closedir(directory);
    // Greatest name first, which is newest first as long as the names carry a sortable time after
    // the prefix. The cut to ten comes before any check, so seen and unreadable files use up
    // places too.
    std::sort(names.begin(), names.end(), std::greater<>());
    if (names.size() > 10)
        names.resize(10);
    for (const std::string& name : names) {
        const std::string path = folder + '/' + name;
        // Only a regular file is the handler's: anything else under a report's name (a link among
        // them) is never read through, and goes aside as it is.
        struct stat info {};
        // lstat describes a link itself rather than its target. A file that vanished since the
        // listing is simply passed over.
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        if (!S_ISREG(info.st_mode)) {
            scan.unreadable.push_back(path);
            continue;
        }
        QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
        // An empty file is a report still to be written, or one that never will be.
        if (info.st_size == 0)
            continue;
        // A file of exactly 4194304 bytes is still read. The same bound on the read below holds
        // even if the file grows after lstat.
        if (info.st_size > mostBytes || !file.open(QIODevice::ReadOnly)) {
            scan.unreadable.push_back(path);
            continue;
        }
        const QByteArray bytes = file.read(mostBytes);
        auto facts = parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                           bundleID, ownImages);
        // A report of another bundle ends up here too, since parse answers none for it.
        if (!facts) {
            scan.unreadable.push_back(path);
            continue;
        }
        // The key exists only after parsing, so even reports already seen are read in full.
        if (seen.contains(facts->dedupeKey)) {
            scan.seen.push_back(path);
            continue;
        }
        // A report past the limit enters no list and can be found by a later scan. The loop goes
        // on, so the remaining names are still sorted into seen and unreadable.
        if (scan.found.size() < limit)
            scan.found.push_back(Found{std::move(*facts), path});
    }
    return scan;
}

} // namespace VeyLogKit
