#include "RcloneKit/Setup/SetupCommands.h"

#include "RcloneKit/Setup/RemoteNameRules.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"
#include "RcloneKit/Util/Trim.h"

using namespace Qt::StringLiterals;

namespace RcloneKit::SetupCommands {

namespace {

QStringList configWords(const QString& verb, const QString& name)
{
    return {u"config"_s, verb, name};
}

// What rclone would ask next about a remote that signs in through the browser; saying no keeps an
// update of one of its keys from starting a sign-in.
void saveOnly(QStringList& words, const QString& type)
{
    const auto kind = newRemoteKind(type);
    if (kind && signsInInBrowser(*kind))
        words << u"config_refresh_token=false"_s;
}

} // namespace

QString backupPrefix()
{
    return RemoteNameRules::reservedPrefix();
}

bool isBackup(const QString& name)
{
    return name.startsWith(backupPrefix(), Qt::CaseSensitive);
}

bool isControl(char32_t c)
{
    return c <= 0x1F || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool holdsControl(const QString& text)
{
    for (const char32_t c : text.toUcs4())
        if (isControl(c))
            return true;
    return false;
}

void refuseUnsafe(const QStringList& words)
{
    for (const QString& word : words)
        if (holdsControl(word))
            throw RemoteSetupFailure(RemoteSetupFailure::Case::failed);
    if (words.size() > 2 && words.at(2).startsWith(u'-'))
        throw RemoteSetupFailure::ofName(RemoteNameRules::Problem::badStart);
}

bool menuCanName(const QString& name)
{
    if (RemoteNameRules::isWholeNumber(name))
        return false;
    return !name.contains(u'\n');
}

QStringList serverOptions(const ServerRemote& remote)
{
    QStringList out{u"host="_s + Trim::blanks(remote.host), u"user="_s + Trim::blanks(remote.user)};
    if (!remote.port.isEmpty())
        out << u"port="_s + remote.port;
    if (const auto* key = remote.auth.asKeyFile())
        out << u"key_file="_s + key->path;
    if (!remote.checksum)
        out << u"disable_hashcheck=true"_s;
    if (!remote.knownHosts.isEmpty())
        out << u"known_hosts_file="_s + remote.knownHosts;
    if (remote.hostKeyAlgorithms && !remote.hostKeyAlgorithms->isEmpty())
        out << u"host_key_algorithms="_s + remote.hostKeyAlgorithms->join(u' ');
    return out;
}

QStringList createServer(const QString& name, const QString& label, const ServerRemote& remote)
{
    QStringList out = configWords(u"create"_s, name);
    out << u"sftp"_s << u"description="_s + label;
    out << serverOptions(remote);
    out << u"--no-obscure"_s << u"--non-interactive"_s;
    return out;
}

QStringList updateServer(const QString& name, const ServerRemote& remote)
{
    QStringList out = configWords(u"update"_s, name);
    out << serverOptions(remote);
    if (remote.port.isEmpty())
        out << u"port="_s;
    if (remote.auth.asPassword())
        out << u"key_file="_s;
    if (remote.checksum)
        out << u"disable_hashcheck="_s;
    // A file that does not list the server would make rclone refuse it.
    if (remote.knownHosts.isEmpty())
        out << u"known_hosts_file="_s;
    if (remote.hostKeyAlgorithms && remote.hostKeyAlgorithms->isEmpty())
        out << u"host_key_algorithms="_s;
    out << u"--no-obscure"_s << u"--non-interactive"_s;
    return out;
}

QStringList clearPassword(const QString& name)
{
    QStringList out = configWords(u"update"_s, name);
    out << u"pass="_s << u"--no-obscure"_s << u"--non-interactive"_s;
    return out;
}

QStringList passwordAnswers(const QString& name, const QString& password)
{
    return {u"e"_s, name, QString(), QString(), QString(), u"y"_s, password, password};
}

QStringList passwordCues()
{
    return {u"e) Edit existing remote"_s,
            QString(),
            u"Option host."_s,
            u"Option user."_s,
            u"Option port."_s,
            u"Option pass."_s,
            u"Enter the password:"_s,
            u"Confirm the password:"_s};
}

QStringList setLabel(const QString& name, const QString& label, const QString& type)
{
    QStringList out = configWords(u"update"_s, name);
    out << u"description="_s + label;
    saveOnly(out, type);
    out << u"--non-interactive"_s;
    return out;
}

QStringList signIn(const QString& name, NewRemoteKind kind, const std::optional<GoogleClient>& client)
{
    QStringList out = configWords(u"create"_s, name);
    out << rcloneType(kind);
    if (kind == NewRemoteKind::googleDrive) {
        out << u"scope=drive"_s;
        if (client)
            out << client->rcloneOptions();
    }
    return out;
}

QStringList signInCommand(const QString& name, NewRemoteKind kind, const std::optional<GoogleClient>& client)
{
    if (kind != NewRemoteKind::googleDrive || !client)
        return signIn(name, kind, client);
    return {u"config"_s, u"update"_s, name, u"scope=drive"_s};
}

QStringList createForClient(const QString& name, const GoogleClient& client)
{
    QStringList out = configWords(u"create"_s, name);
    out << rcloneType(NewRemoteKind::googleDrive) << u"scope=drive"_s << u"client_id="_s + client.id
        << u"--non-interactive"_s;
    return out;
}

QStringList clientAnswers(const QString& name, const GoogleClient& client)
{
    return {u"e"_s, name, client.id, client.secret};
}

QStringList clientCues()
{
    return {u"e) Edit existing remote"_s, QString(), u"Option client_id."_s, u"Option client_secret."_s};
}

QStringList remove(const QString& name)
{
    return configWords(u"delete"_s, name);
}

QStringList sharedDrives(const QString& name)
{
    return {u"backend"_s, u"drives"_s,    name + u':', u"--contimeout"_s,
            u"10s"_s,     u"--timeout"_s, u"30s"_s,    u"--low-level-retries"_s,
            u"3"_s};
}

QStringList sharedDrive(const QString& name, const std::optional<QString>& id)
{
    QStringList out = configWords(u"update"_s, name);
    if (id)
        out << u"team_drive="_s + *id << u"root_folder_id="_s;
    else
        out << u"team_drive="_s;
    saveOnly(out, u"drive"_s);
    out << u"--non-interactive"_s;
    return out;
}

QStringList renameAnswers(const QString& from, const QString& to)
{
    return {u"r"_s, from, to, u"q"_s};
}

QStringList copyAnswers(const QString& from, const QString& to)
{
    return {u"c"_s, from, to, u"q"_s};
}

} // namespace RcloneKit::SetupCommands
