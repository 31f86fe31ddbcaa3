/*
 * Keeps the scenario and the argument record as two files in one temporary folder and hands their
 * paths to the helper through two environment variables. A test either passes environment() to a
 * process it starts itself, or calls exportEnvironment() so that child processes inherit the
 * variables.
 */
#include "support/FakeRclone.h"

#include "RcloneKit/Core/RcloneFeatures.h"

#include <QFile>
#include <stdexcept>

namespace FerrowTest {

FakeRclone::FakeRclone()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the fake rclone");
    scenario(QStringLiteral("version v1.75.0\n"));
}

FakeRclone::~FakeRclone()
{
    for (const QString& key : m_exported)
        qunsetenv(key.toLocal8Bit().constData());
}

void FakeRclone::scenario(const QString& text)
{
    QFile file(scenarioPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the fake rclone's scenario");
    file.write(text.toUtf8());
}

QString FakeRclone::scenarioPath() const
{
    return m_dir.filePath(QStringLiteral("scenario.txt"));
}

QString FakeRclone::argvPath() const
{
    return m_dir.filePath(QStringLiteral("argv.txt"));
}

QStringList FakeRclone::recordedArguments() const
{
    QFile file(argvPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList args = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The text "a\nb\n" splits into "a", "b" and an empty piece after the last newline, which is
    // dropped. Only one piece is, so "a\n\n" still reads as "a" and an empty argument.
    if (!args.isEmpty() && args.last().isEmpty())
        args.removeLast();
    return args;
}

QProcessEnvironment FakeRclone::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("FAKE_RCLONE_SCENARIO"), scenarioPath());
    base.insert(QStringLiteral("FAKE_RCLONE_ARGV"), argvPath());
    return base;
}

void FakeRclone::exportEnvironment()
{
    // Starting from an empty base leaves just the fake's two variables in the list, so the
    // destructor unsets nothing else.
    const QProcessEnvironment env = environment(QProcessEnvironment());
    for (const QString& key : env.keys()) {
        qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
        if (!m_exported.contains(key))
            m_exported.append(key);
    }
}

RcloneKit::RcloneSettings FakeRclone::settings(const QString& configPath, const QString& version)
{
    RcloneKit::RcloneSettings settings;
    settings.executable = program();
    settings.configPath = configPath;
    settings.features = RcloneKit::RcloneFeatures::of(version);
    return settings;
}

} // namespace FerrowTest
