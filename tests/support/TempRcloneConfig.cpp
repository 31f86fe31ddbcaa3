/*
 * Keeps the whole configuration as text in `m_text` and writes the file anew after each change.
 * `environment` and `configArguments` then point an rclone process at that file, which must be
 * done while the object and its temporary folder exist.
 */
#include "support/TempRcloneConfig.h"

#include "support/RealRclone.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace FerrowTest {

TempRcloneConfig::TempRcloneConfig()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the rclone configuration");
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    m_text = QStringLiteral("[local]\ntype = local\n\n[mem]\ntype = memory\n\n");
    write();
}

QString TempRcloneConfig::configPath() const
{
    return m_dir.filePath(QStringLiteral("rclone.conf"));
}

QString TempRcloneConfig::dataFolder() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

void TempRcloneConfig::markAsSelfTestFixture()
{
    // Sections are appended at the end, so the marker stays on the first line when remotes are
    // added later.
    m_text.prepend(QStringLiteral("# ferrow-selftest-fixture\n"));
    write();
}

void TempRcloneConfig::addRemote(const QString& name, const QString& type,
                                 const QList<QPair<QString, QString>>& keys)
{
    // A remote "srv" of type "sftp" with the key port = 2022 becomes "[srv]", "type = sftp", "port
    // = 2022" and an empty line. Names and values go in unescaped, and a name used twice gives two
    // sections.
    m_text += QStringLiteral("[%1]\ntype = %2\n").arg(name, type);
    for (const auto& [key, value] : keys)
        m_text += QStringLiteral("%1 = %2\n").arg(key, value);
    m_text += QLatin1Char('\n');
    write();
}

void TempRcloneConfig::write()
{
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the test rclone.conf");
    file.write(m_text.toUtf8());
}

QProcessEnvironment TempRcloneConfig::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // `keys()` returns a list of its own, so removing from `env` does not disturb the loop. The
    // two variables below must be inserted after it, or they would be removed as well.
    for (const QString& key : env.keys())
        if (key.startsWith(QLatin1String("RCLONE_")))
            env.remove(key);
    env.insert(QStringLiteral("RCLONE_CONFIG"), configPath());
    // rclone keeps a cache folder; inside the throw-away folder it goes away with the test.
    env.insert(QStringLiteral("RCLONE_CACHE_DIR"), m_dir.filePath(QStringLiteral("cache")));
    return env;
}

QStringList TempRcloneConfig::configArguments() const
{
    return {QStringLiteral("--config"), configPath()};
}

QString TempRcloneConfig::rcloneProgram()
{
    return realRclone();
}

} // namespace FerrowTest
