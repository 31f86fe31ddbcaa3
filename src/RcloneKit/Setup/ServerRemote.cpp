#include "RcloneKit/Setup/ServerRemote.h"

#include "RcloneKit/Setup/SetupCommands.h"
#include "RcloneKit/Util/TextMeasure.h"
#include "RcloneKit/Util/Trim.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

bool holdsLineBreak(const QString& text)
{
    for (const QChar c : text)
        if (Trim::isLineBreak(c))
            return true;
    return false;
}

bool badHost(const QString& host)
{
    if (TextMeasure::characterCount(host) >= 254 || host.startsWith(u'-'))
        return true;
    for (const char32_t c : host.toUcs4())
        if (QChar::isSpace(c) || c == U'/' || c == U'\\' || c == U'=' || SetupCommands::isControl(c))
            return true;
    return false;
}

bool badUser(const QString& user)
{
    return TextMeasure::characterCount(user) >= 101 || user.contains(u'=') || holdsLineBreak(user) ||
           SetupCommands::holdsControl(user);
}

bool goodPort(const QString& port)
{
    // Digits only, and no leading zero that some readers would take for octal.
    if (port.isEmpty() || port.size() > 5 || port.startsWith(u'0'))
        return false;
    for (const QChar c : port)
        if (c < u'0' || c > u'9')
            return false;
    return port.toInt() <= 65535;
}

} // namespace

std::optional<ServerRemote::Problem> ServerRemote::problem(bool forNew) const
{
    const QString trimmedHost = Trim::blanks(host);
    if (trimmedHost.isEmpty())
        return Problem::noHost;
    if (badHost(trimmedHost))
        return Problem::badHost;
    const QString trimmedUser = Trim::blanks(user);
    if (trimmedUser.isEmpty())
        return Problem::noUser;
    if (badUser(trimmedUser))
        return Problem::badUser;
    if (!port.isEmpty() && !goodPort(port))
        return Problem::badPort;
    if (const auto* password = auth.asPassword()) {
        if (password->text.isEmpty())
            return Problem::noLogin;
        if (holdsLineBreak(password->text))
            return Problem::badPassword;
        // rclone's menu, which the password goes through, trims blanks from the ends of an answer.
        const QString& text = password->text;
        if (text.front().isSpace() || text.back().isSpace() || SetupCommands::holdsControl(text))
            return Problem::spacedPassword;
    } else if (const auto* key = auth.asKeyFile()) {
        if (key->path.isEmpty())
            return Problem::noLogin;
        if (!key->path.startsWith(u'/') || holdsLineBreak(key->path) ||
            SetupCommands::holdsControl(key->path))
            return Problem::badKeyFile;
    } else if (forNew) {
        return Problem::noLogin;
    }
    return std::nullopt;
}

QString ServerRemote::words(Problem problem)
{
    switch (problem) {
    case Problem::noHost:
        return u"Type the server's address."_s;
    case Problem::badHost:
        return u"That is not a server address."_s;
    case Problem::noUser:
        return u"Type the user name."_s;
    case Problem::badUser:
        return u"That is not a user name."_s;
    case Problem::badPort:
        return u"A port is a number from 1 to 65535."_s;
    case Problem::noLogin:
        return u"Choose a password or a key file."_s;
    case Problem::badKeyFile:
        return u"Choose the key file from the folder, so its whole place is known."_s;
    case Problem::badPassword:
        return u"A password cannot have more than one line."_s;
    case Problem::spacedPassword:
        return u"rclone cannot take a password that starts or ends with a space or holds a tab or another "
               u"control character."_s;
    }
    return QString();
}

} // namespace RcloneKit
