/*
 * Reads a few facts about the machine and the process from small text files under a given root,
 * and from the process environment. fileString loads a file's text, trimmed and unquoted cut the
 * wanted value out of it, and Grammar decides whether a model or version may be passed on. No
 * state is kept between calls, so each file query opens its file afresh.
 */
#include "VeyLogKit/Device.h"

#include "VeyLogKit/Grammar.h"

#include <QDir>
#include <QFile>
#include <string_view>

namespace VeyLogKit {

namespace {

// System files of interest are a few hundred bytes; a larger one is read no further.
constexpr qint64 kMostBytes = 64 * 1024;

// The relative path must not begin with a slash: QDir::filePath returns an absolute path
// unchanged, and the root would be lost.
QString under(const QString& root, const char* relative)
{
    return QDir(root).filePath(QString::fromLatin1(relative));
}

std::string_view trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// One value of an os-release line, its shell quoting taken off: "12", '12' and 12 all give 12.
std::string unquoted(std::string_view value)
{
    // The length test keeps a lone quote, which is both first and last character, from counting as
    // a pair.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return std::string(value.substr(1, value.size() - 2));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        std::string out;
        const std::string_view inner = value.substr(1, value.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            // A backslash gives way to the character after it; one at the very end has nothing to
            // escape and is kept.
            if (inner[i] == '\\' && i + 1 < inner.size())
                ++i;
            out += inner[i];
        }
        return out;
    }
    return std::string(value);
}

} // namespace

std::optional<std::string> Device::fileString(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(kMostBytes);
    // An empty result alone would not tell an empty file from a failed read, so the error is asked
    // too.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Device-tree strings end in a zero byte, which trimmed() does not strip and Grammar::isModel
    // would refuse.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes).toStdString();
}

std::string Device::model(const QString& root)
{
    for (const char* source : {"sys/class/dmi/id/product_name", "proc/device-tree/model"}) {
        const std::optional<std::string> text = fileString(under(root, source));
        if (!text)
            continue;
        const std::string_view name = trimmed(*text);
        // A name that fails the grammar sends the search on to the next source, as a missing file
        // does.
        if (Grammar::isModel(name))
            return std::string(name);
    }
    return "unknown";
}

std::string Device::osVersion(const QString& root)
{
    for (const char* source : {"etc/os-release", "usr/lib/os-release"}) {
        const std::optional<std::string> text = fileString(under(root, source));
        if (!text)
            continue;
        std::string_view rest = *text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = trimmed(rest.substr(0, end));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            constexpr std::string_view kKey = "VERSION_ID=";
            if (!line.starts_with(kKey))
                continue;
            const std::string version = unquoted(trimmed(line.substr(kKey.size())));
            return Grammar::isOS(version) ? version : "0";
        }
        // The first file that exists is the system's; its fallback is read only when it is missing.
        return "0";
    }
    return "0";
}

bool Device::isDebugged(const QString& root)
{
    const std::optional<std::string> status = fileString(under(root, "proc/self/status"));
    if (!status)
        return false;
    constexpr std::string_view kKey = "TracerPid:";
    std::string_view rest = *status;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.starts_with(kKey))
            continue;
        // The line "TracerPid:", a tab and "0" leaves "0", which means no tracer.
        const std::string_view pid = trimmed(line.substr(kKey.size()));
        return !pid.empty() && pid != "0";
    }
    return false;
}

bool Device::isSandboxed(const QProcessEnvironment& environment)
{
    return environment.contains(QStringLiteral("FLATPAK_ID")) || environment.contains(QStringLiteral("SNAP"));
}

} // namespace VeyLogKit
