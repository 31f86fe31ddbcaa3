#include "RcloneKit/Core/UnknownOptions.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Core/RefusedFlags.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace RcloneKit::UnknownOptions {

std::optional<QString> flagIn(const QString& text)
{
    static const QRegularExpression longFlag(u"unknown flag: (--[^\\s]+)"_s);
    static const QRegularExpression shortFlag(u"unknown shorthand flag: '(.)' in -"_s);
    // What a failed run says of it (runSentence and sentence).
    static const QRegularExpression said(u"The option (-{1,2}[^\\s,]+)"_s);
    if (const QRegularExpressionMatch m = longFlag.match(text); m.hasMatch())
        return m.captured(1);
    if (const QRegularExpressionMatch m = shortFlag.match(text); m.hasMatch())
        return u'-' + m.captured(1);
    if (const QRegularExpressionMatch m = said.match(text); m.hasMatch())
        return m.captured(1);
    return std::nullopt;
}

QString sentence(const QString& flag)
{
    return u"The option %1 is not one this rclone knows."_s.arg(flag);
}

QString settingName(FlagSet set)
{
    switch (set) {
    case FlagSet::download:
        return u"Default download options"_s;
    case FlagSet::upload:
        return u"Default upload options"_s;
    case FlagSet::common:
    case FlagSet::none:
        break;
    }
    return u"Default rclone options"_s;
}

std::optional<FlagSet> holder(const RcloneSettings& settings, FlagSet used, const QString& flag)
{
    const auto holds = [&](const QStringList& words) {
        for (const QString& word : words) {
            if (word == flag || word.startsWith(flag + u'='))
                return true;
            // A single letter among others, as in "-vZ".
            if (flag.size() == 2 && word.size() > 2 && word.startsWith(u'-') && word.at(1) != u'-' &&
                word.contains(flag.at(1)))
                return true;
        }
        return false;
    };
    if (used == FlagSet::none)
        return std::nullopt;
    if (holds(settings.extraFlags))
        return FlagSet::common;
    if (used == FlagSet::download && holds(settings.downloadFlags))
        return FlagSet::download;
    if (used == FlagSet::upload && holds(settings.uploadFlags))
        return FlagSet::upload;
    return std::nullopt;
}

QString runSentence(const QString& flag, FlagSet set)
{
    return u"The option %1, which is in Settings ▸ Defaults ▸ %2, is not one this rclone knows. Remove it "
           u"there, then try again."_s.arg(flag, settingName(set));
}

namespace {

// The flag rclone's parse of the words found without its value ("flag needs an argument: --x", or
// "… 'x' in -x" for a single letter), as "--x" or "-x".
std::optional<QString> valueMissing(const QString& text)
{
    static const QRegularExpression longFlag(u"flag needs an argument: (--[^\\s]+)"_s);
    static const QRegularExpression shortFlag(u"flag needs an argument: '(.)' in -"_s);
    if (const QRegularExpressionMatch m = longFlag.match(text); m.hasMatch())
        return m.captured(1);
    if (const QRegularExpressionMatch m = shortFlag.match(text); m.hasMatch())
        return u'-' + m.captured(1);
    return std::nullopt;
}

// What the field says of rclone's refusal of the words (kept out of the coroutine: g++ 12 mishandles
// string literals in one).
QString refusalWords(const RcloneError& error)
{
    const QString text = error.errorDescription();
    if (const std::optional<QString> flag = valueMissing(text))
        return u"%1 needs a value."_s.arg(*flag);
    if (const std::optional<QString> flag = flagIn(text))
        return u"This rclone does not know %1, so every run with these options would fail."_s.arg(*flag);
    return u"This rclone does not take these options: "_s + text;
}

// "--help" comes first, where no flag of the words can take it for its value: rclone then parses the
// whole line and prints its help instead of starting the command. The words come last, as in every
// run, so a flag at their end that wants a value finds none, as it would there.
QStringList helpRun(FlagSet set)
{
    // The download and upload options go with "copy", whose own flags they may use.
    const QString command = set == FlagSet::common ? u"version"_s : u"copy"_s;
    return QStringList{command, u"--help"_s};
}

// A service that puts the words after its own flags, in place of every saved option.
RcloneService asking(const RcloneService& service, const QStringList& words)
{
    RcloneSettings settings = service.settings();
    settings.extraFlags = words;
    settings.downloadFlags.clear();
    settings.uploadFlags.clear();
    return RcloneService(std::move(settings), service.limits());
}

} // namespace

QCoro::Task<std::optional<QString>> check(RcloneService service, FlagSet set, QStringList words,
                                          CancelToken token)
{
    // A refused flag could turn the help off, or worse; the field names it without asking.
    if (words.isEmpty() || RefusedFlags::first(words))
        co_return std::nullopt;
    RunOptions options;
    options.flags = FlagSet::common;
    options.token = token;
    options.letFinish = false;
    const RcloneService checking = asking(service, words);
    const QStringList arguments = helpRun(set);
    std::optional<QString> said;
    try {
        co_await checking.run(arguments, options);
    } catch (const RcloneError& error) {
        token.check();
        if (!error.is<RcloneError::CouldNotStart>() && !error.is<RcloneError::NotInstalled>())
            said = refusalWords(error);
    }
    co_return said;
}

} // namespace RcloneKit::UnknownOptions
