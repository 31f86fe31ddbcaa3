#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace FerrowTest {

// A throw-away rclone configuration in its own temporary folder, with a `local` remote named "local"
// and a `memory` remote named "mem". rclone is pointed at it through RCLONE_CONFIG and --config,
// never at the user's own configuration.
class TempRcloneConfig {
public:
    TempRcloneConfig();

    QString folder() const { return m_dir.path(); }
    QString configPath() const;
    // A scratch folder beside the configuration for files the test lists and copies.
    QString dataFolder() const;

    // Puts the self-test's fixture marker on the first line, so that a self-test may change the file.
    void markAsSelfTestFixture();

    // Adds a remote section ("[name]" with its keys) and rewrites the file.
    void addRemote(const QString& name, const QString& type, const QList<QPair<QString, QString>>& keys = {});

    // An environment for rclone: the test's own, with RCLONE_CONFIG set and every other RCLONE_
    // variable removed so nothing of the machine leaks in.
    QProcessEnvironment environment() const;
    // ["--config", path] for command lines that take it as a flag.
    QStringList configArguments() const;

    // Debian's rclone of this machine (from PATH), or empty when there is none: realRclone().
    static QString rcloneProgram();

private:
    void write();
    QTemporaryDir m_dir;
    QString m_text;
};

} // namespace FerrowTest
