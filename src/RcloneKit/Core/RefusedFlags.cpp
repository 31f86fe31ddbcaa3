#include "RcloneKit/Core/RefusedFlags.h"

#include "RcloneKit/Core/ShellWords.h"

#include <QStringView>

namespace RcloneKit::RefusedFlags {

namespace {

bool refusedName(QStringView name)
{
    static const QStringList exact{QStringLiteral("quiet"),
                                   QStringLiteral("log-format"),
                                   QStringLiteral("log-file"),
                                   QStringLiteral("use-json-log"),
                                   QStringLiteral("dry-run"),
                                   QStringLiteral("config"),
                                   QStringLiteral("password-command"),
                                   QStringLiteral("ask-password"),
                                   QStringLiteral("interactive"),
                                   QStringLiteral("help"),
                                   QStringLiteral("rc")};
    // --stats-one-line-date and its format switch the one-line statistics on as well.
    return exact.contains(name) || name.startsWith(u"rc-") || name.startsWith(u"stats-one-line");
}

// Single letters of the refused flags: -q (--quiet), -n (--dry-run), -i (--interactive) and -h (--help).
bool refusedLetters(QStringView letters)
{
    return letters.contains(u'q') || letters.contains(u'n') || letters.contains(u'i') ||
           letters.contains(u'h');
}

// The part of a flag word before its "=value".
QStringView flagPart(QStringView word)
{
    const qsizetype equals = word.indexOf(u'=');
    return equals < 0 ? word : word.left(equals);
}

bool refused(const QString& word)
{
    // Ferrow puts the options after its own words: behind a "--" they would all become extra paths.
    if (word == u"--")
        return true;
    if (word.startsWith(u"--")) {
        QString name = flagPart(QStringView(word).mid(2)).toString();
        // rclone reads a flag written with underscores as the one written with dashes.
        name.replace(u'_', u'-');
        return refusedName(name);
    }
    if (word.size() < 2 || !word.startsWith(u'-'))
        return false;
    return refusedLetters(flagPart(QStringView(word).mid(1)));
}

} // namespace

std::optional<QString> first(const QStringList& words)
{
    for (const QString& word : words) {
        if (refused(word))
            return word;
    }
    return std::nullopt;
}

std::optional<QString> firstIn(const QString& options)
{
    return first(ShellWords::split(options));
}

QStringList usableWords(const QString& options)
{
    const QStringList words = ShellWords::split(options);
    return first(words) ? QStringList() : words;
}

} // namespace RcloneKit::RefusedFlags
