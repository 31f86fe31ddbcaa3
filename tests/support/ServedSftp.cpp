/*
 * Runs "rclone serve sftp" as a child process and writes a matching remote into the test's
 * configuration. The constructor goes through `start`, which launches the server, learns its port
 * from the log, obscures the password, writes the known hosts and adds the remote, in that order,
 * since each later step needs the port or the keys of the running server. `m_port` doubles as the
 * success flag: it stays 0 until the remote is complete, and `m_failure` tells which step went
 * wrong. The log, host keys and known hosts share `m_dir`, so `restart` can bring the server back
 * under the same identity.
 */
#include "support/ServedSftp.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace FerrowTest {

namespace {

// A file that cannot be opened reads as an empty string, so a log that does not exist yet simply
// holds no match.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

ServedSftp::ServedSftp(TempRcloneConfig& config, const QString& folder, const QString& program,
                       const QString& remote, const QStringList& serverFlags)
    : m_remote(remote)
{
    // `start` can fail after the server is already up, for example when the password cannot be
    // obscured; the process is then ended here, while `m_failure` keeps the reason.
    if (!start(config, folder, program, serverFlags) && m_server.state() != QProcess::NotRunning) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

ServedSftp::~ServedSftp()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    // A polite stop comes first, and the kill follows when the server has not ended within 5 s.
    // Waiting after the kill reaps the process before `m_dir` is removed.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

QString ServedSftp::log() const
{
    return readAll(m_dir.filePath(QStringLiteral("server.log")));
}

bool ServedSftp::launch(quint16 wanted)
{
    const QString cache = m_dir.filePath(QStringLiteral("cache"));
    // The log goes to a file: a pipe nobody reads could fill and stall the server.
    m_server.setStandardErrorFile(m_dir.filePath(QStringLiteral("server.log")));
    // Neither stream is a pipe to the test, so the server cannot block on output or wait for
    // input.
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.setStandardInputFile(QProcess::nullDevice());
    m_server.setProcessEnvironment(m_environment);
    // A `wanted` of 0 lets the system pick a free port; `restart` passes the earlier port instead.
    // The caller's flags come last, after the fixed ones.
    m_server.start(m_program,
                   QStringList{QStringLiteral("serve"), QStringLiteral("sftp"), m_folder,
                               QStringLiteral("--addr"), QStringLiteral("127.0.0.1:%1").arg(wanted),
                               QStringLiteral("--user"), QString::fromLatin1(user), QStringLiteral("--pass"),
                               QString::fromLatin1(password), QStringLiteral("--authorized-keys"),
                               QStringLiteral("/dev/null"), QStringLiteral("--cache-dir"), cache,
                               QStringLiteral("--dir-cache-time"), QStringLiteral("0s"),
                               QStringLiteral("--poll-interval"), QStringLiteral("0")} +
                       m_serverFlags);
    if (!m_server.waitForStarted(10000)) {
        m_failure = QStringLiteral("rclone serve sftp did not start: ") + m_server.errorString();
        return false;
    }

    static const QRegularExpression listening(
        QStringLiteral("SFTP server listening on 127\\.0\\.0\\.1:(\\d+)"));
    quint16 port = 0;
    const QDeadlineTimer deadline(20000);
    // Polls the log, with `waitForFinished(20)` serving as both the pause of up to 20 ms and the
    // check for an early end. The log is read first in each round. QProcess truncates the log file
    // at each start, so a message from before a restart cannot match.
    while (port == 0) {
        if (const auto match = listening.match(log()); match.hasMatch())
            port = match.captured(1).toUShort();
        else if (m_server.waitForFinished(20) || m_server.state() == QProcess::NotRunning) {
            m_failure = QStringLiteral("rclone serve sftp ended before it listened:\n") + log();
            return false;
        } else if (deadline.hasExpired()) {
            m_failure = QStringLiteral("rclone serve sftp did not listen within 20 s:\n") + log();
            return false;
        }
    }
    m_port = port;
    return true;
}

void ServedSftp::kill()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.kill();
    m_server.waitForFinished();
}

bool ServedSftp::restart()
{
    // The configured remote names this port, so the new server must take the same one. The cache
    // folder is also the same, which keeps the host keys valid. A port of 0 means there was no
    // complete first start to repeat.
    const quint16 port = m_port;
    kill();
    return port != 0 && launch(port);
}

bool ServedSftp::start(TempRcloneConfig& config, const QString& folder, const QString& program,
                       const QStringList& serverFlags)
{
    if (!m_dir.isValid() || program.isEmpty()) {
        m_failure = QStringLiteral("no rclone program or temporary folder for the SFTP server");
        return false;
    }
    m_folder = folder;
    m_program = program;
    m_serverFlags = serverFlags;
    // Kept for `launch`, so that a restart runs with the same environment as the first start.
    m_environment = config.environment();
    if (!launch(0))
        return false;
    // `serving()` reads `m_port`, so it is put back to 0 until the remote is written; a failure on
    // the way then leaves the object not serving.
    const quint16 port = m_port;
    m_port = 0;
    const QString cache = m_dir.filePath(QStringLiteral("cache"));

    const RcloneAnswer obscured =
        runRealRclone(config, {QStringLiteral("obscure"), QString::fromLatin1(password)}, program);
    // rclone ends its output with a line break, which must not reach the configuration value.
    const QString pass = QString::fromUtf8(obscured.output).trimmed();
    if (obscured.status != 0 || pass.isEmpty()) {
        m_failure = QStringLiteral("rclone obscure failed: ") + QString::fromUtf8(obscured.errors);
        return false;
    }
    // The host keys the server made for itself are the only ones the remote accepts.
    const QString hosts = m_dir.filePath(QStringLiteral("known_hosts"));
    QFile hostsFile(hosts);
    // The port replaces "%1" in all lines at once. Base64 key text has no percent sign, so nothing
    // else is touched.
    const QString entries = knownHosts().arg(port);
    if (entries.isEmpty() || !hostsFile.open(QIODevice::WriteOnly) || hostsFile.write(entries.toUtf8()) < 0) {
        m_failure = QStringLiteral("no host keys of the SFTP server in ") + cache;
        return false;
    }
    // Closing flushes the entries to disk before an rclone process reads them.
    hostsFile.close();
    config.addRemote(m_remote, QStringLiteral("sftp"),
                     {{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                      {QStringLiteral("port"), QString::number(port)},
                      {QStringLiteral("user"), QString::fromLatin1(user)},
                      {QStringLiteral("pass"), pass},
                      {QStringLiteral("known_hosts_file"), hosts}});
    m_port = port;
    return true;
}

// One known-hosts line per public key of the server, "%1" standing for the port.
QString ServedSftp::knownHosts() const
{
    const QDir keys(m_dir.filePath(QStringLiteral("cache/serve-sftp")));
    QString out;
    for (const QString& name : keys.entryList({QStringLiteral("*.pub")}, QDir::Files, QDir::Name)) {
        // Keeps the key type and the base64 text, the first two fields, and drops a trailing
        // comment: "ssh-ed25519 KEY me@host" becomes "ssh-ed25519 KEY".
        const QString key = readAll(keys.filePath(name)).trimmed();
        if (!key.isEmpty())
            out += QStringLiteral("[127.0.0.1]:%1 ") + key.section(u' ', 0, 1) + u'\n';
    }
    return out;
}

} // namespace FerrowTest
