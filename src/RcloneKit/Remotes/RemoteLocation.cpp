#include "RcloneKit/Remotes/RemoteLocation.h"

#include "RcloneKit/Util/Trim.h"

#include <QHashFunctions>

namespace RcloneKit {

namespace {

const QString kSharedOption = QStringLiteral(",shared_with_me=true");

QString joined(const QStringList& components, bool absolute)
{
    const QString body = components.join(QLatin1Char('/'));
    return absolute ? QLatin1Char('/') + body : body;
}

} // namespace

RemoteLocation::RemoteLocation(QString remoteName, const QString& remotePath, bool inSharedWithMe)
    : remote(std::move(remoteName)), path(clean(remotePath)), sharedWithMe(inSharedWithMe)
{}

const QString& RemoteLocation::sharedWithMeName()
{
    static const QString name = QStringLiteral("Shared with me");
    return name;
}

QString RemoteLocation::clean(const QString& path)
{
    // Most paths are clean already; keep their shared text.
    const bool absolute = path.startsWith(QLatin1Char('/'));
    if (!path.contains(QLatin1String("//")) && !path.endsWith(QLatin1Char('/')))
        return path;
    if (path.isEmpty())
        return path;
    return joined(path.split(QLatin1Char('/'), Qt::SkipEmptyParts), absolute);
}

QString RemoteLocation::argument() const
{
    return remote + (sharedWithMe ? kSharedOption : QString()) + QLatin1Char(':') + path;
}

QString RemoteLocation::shown() const
{
    if (!sharedWithMe)
        return argument();
    QString text = remote + QLatin1Char(':') + sharedWithMeName();
    if (!path.isEmpty())
        text += QLatin1Char('/') + path;
    return text;
}

QString RemoteLocation::name() const
{
    if (path.isEmpty())
        return sharedWithMe ? sharedWithMeName() : remote;
    if (path == QLatin1String("/"))
        return path;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

std::optional<RemoteLocation> RemoteLocation::parent() const
{
    if (path.isEmpty())
        return sharedWithMe ? std::optional<RemoteLocation>(RemoteLocation(remote, QString(), false))
                            : std::nullopt;
    if (path == QLatin1String("/"))
        return std::nullopt;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString up;
    if (slash == 0)
        up = QStringLiteral("/");
    else if (slash > 0)
        up = path.left(slash);
    return RemoteLocation(remote, up, sharedWithMe);
}

RemoteLocation RemoteLocation::child(const QString& name) const
{
    QString joinedPath;
    if (path.isEmpty())
        joinedPath = name;
    else if (path == QLatin1String("/"))
        joinedPath = path + name;
    else
        joinedPath = path + QLatin1Char('/') + name;
    return RemoteLocation(remote, joinedPath, sharedWithMe);
}

QList<RemoteLocation> RemoteLocation::trail() const
{
    QList<RemoteLocation> locations{RemoteLocation(remote, QString(), false)};
    if (sharedWithMe)
        locations.append(RemoteLocation(remote, QString(), true));
    const bool absolute = isAbsolute();
    if (absolute)
        locations.append(RemoteLocation(remote, QStringLiteral("/"), sharedWithMe));
    QStringList sofar;
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        sofar.append(component);
        locations.append(RemoteLocation(remote, joined(sofar, absolute), sharedWithMe));
    }
    return locations;
}

RemoteLocation RemoteLocation::moved(const QString& toRemote) const
{
    return RemoteLocation(toRemote, path, sharedWithMe);
}

std::optional<QString> RemoteLocation::remoteName(const QString& inArgument)
{
    const std::optional<QStringView> name = remoteNameView(inArgument);
    return name ? std::optional<QString>(name->toString()) : std::nullopt;
}

std::optional<QStringView> RemoteLocation::remoteNameView(QStringView inArgument)
{
    const qsizetype colon = inArgument.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    QStringView name = inArgument.left(colon);
    if (name.endsWith(kSharedOption))
        name.chop(kSharedOption.size());
    return name;
}

QString RemoteLocation::shown(const QString& argument)
{
    const qsizetype colon = argument.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return argument;
    const QString head = argument.left(colon);
    if (!head.endsWith(kSharedOption))
        return argument;
    QString text = head.left(head.size() - kSharedOption.size()) + QLatin1Char(':') + sharedWithMeName();
    const QString rest = argument.mid(colon + 1);
    if (!rest.isEmpty())
        text += QLatin1Char('/') + rest;
    return text;
}

std::optional<RemoteLocation> RemoteLocation::parse(const QString& typed,
                                                    const std::optional<RemoteLocation>& current,
                                                    const QStringList& known,
                                                    const QStringList& hasSharedWithMe)
{
    const QString text = Trim::blanks(typed);
    if (text.isEmpty())
        return std::nullopt;

    QString remote;
    QString rest;
    QStringList components;
    bool absolute = false;
    bool shared = false;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0 && known.contains(text.left(colon))) {
        remote = text.left(colon);
        rest = text.mid(colon + 1);
        absolute = rest.startsWith(QLatin1Char('/'));
    } else if (!current) {
        return std::nullopt;
    } else {
        remote = current->remote;
        shared = current->sharedWithMe;
        rest = text;
        if (text.startsWith(QLatin1Char('/'))) {
            absolute = true;
        } else {
            components = current->path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            absolute = current->isAbsolute();
        }
    }
    const bool hadBase = !components.isEmpty();

    for (const QString& piece : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("..")) {
            if (!components.isEmpty())
                components.removeLast();
        } else if (piece != QLatin1String(".")) {
            components.append(piece);
        }
    }

    // Typing the view's name at a remote's root enters the view; ".." inside it stops at its root.
    if (!shared && !absolute && !hadBase && hasSharedWithMe.contains(remote) && !components.isEmpty() &&
        components.first() == sharedWithMeName()) {
        components.removeFirst();
        shared = true;
    }
    return RemoteLocation(remote, joined(components, absolute), shared);
}

QJsonObject RemoteLocation::toJson() const
{
    QJsonObject object{{QStringLiteral("remote"), remote}, {QStringLiteral("path"), path}};
    if (sharedWithMe)
        object.insert(QStringLiteral("sharedWithMe"), true);
    return object;
}

std::optional<RemoteLocation> RemoteLocation::fromJson(const QJsonObject& object)
{
    const QJsonValue remote = object.value(QLatin1String("remote"));
    const QJsonValue path = object.value(QLatin1String("path"));
    const QJsonValue shared = object.value(QLatin1String("sharedWithMe"));
    if (!remote.isString() || !path.isString() ||
        !(shared.isUndefined() || shared.isNull() || shared.isBool()))
        return std::nullopt;
    RemoteLocation location;
    location.remote = remote.toString();
    location.path = path.toString();
    location.sharedWithMe = shared.toBool(false);
    return location;
}

size_t qHash(const RemoteLocation& location, size_t seed)
{
    return qHashMulti(seed, location.remote, location.path, location.sharedWithMe);
}

} // namespace RcloneKit
