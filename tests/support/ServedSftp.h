#pragma once

#include "support/RealRclone.h"
#include "support/TempRcloneConfig.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace FerrowTest {

// A local folder served over SFTP on 127.0.0.1 by a real rclone ("rclone serve sftp"), and a remote
// for it in a throw-away configuration: type sftp, user "u", the obscured password "sftp-p4ss", and the
// server's own host keys as the only known hosts. Either real program serves, and either reads the
// remote. The server stops with the object.
//
//   TempRcloneConfig config;
//   ServedSftp sftp(config, config.dataFolder());
//   ASSERT_TRUE(sftp.serving()) << sftp.failure().toStdString();
//   … RemoteLocation(sftp.remote(), "sub/file.txt") …
class ServedSftp {
public:
    ServedSftp(TempRcloneConfig& config, const QString& folder, const QString& program = realRclone(),
               const QString& remote = QStringLiteral("sftp"), const QStringList& serverFlags = {});
    ~ServedSftp();
    ServedSftp(const ServedSftp&) = delete;
    ServedSftp& operator=(const ServedSftp&) = delete;

    bool serving() const { return m_port != 0; }
    // Why the server is not serving, with what it wrote, or empty.
    QString failure() const { return m_failure; }
    quint16 port() const { return m_port; }
    // The server's process, for tests that pause it (SIGSTOP) to stall a connection.
    qint64 pid() const { return m_server.processId(); }
    QString remote() const { return m_remote; }
    // The known_hosts file the remote checks the server against: one "[127.0.0.1]:<port>" line per
    // host key of the server.
    QString knownHostsFile() const { return m_dir.filePath(QStringLiteral("known_hosts")); }
    // What the server wrote so far.
    QString log() const;
    // Kills the server at once, as a crash would.
    void kill();
    // Serves again on the same port with the same host keys, after `kill`; false when it cannot.
    bool restart();

    static constexpr const char* user = "u";
    // Long enough that a test can look for it in a command line.
    static constexpr const char* password = "sftp-p4ss";

private:
    bool start(TempRcloneConfig& config, const QString& folder, const QString& program,
               const QStringList& serverFlags);
    bool launch(quint16 port);
    QString knownHosts() const;

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_folder;
    QString m_program;
    QStringList m_serverFlags;
    QProcessEnvironment m_environment;
    QString m_remote;
    QString m_failure;
    quint16 m_port = 0;
};

} // namespace FerrowTest
