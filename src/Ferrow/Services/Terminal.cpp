/*
 * Builds short bash scripts around rclone's configuration commands and opens them in a terminal
 * window. The script builders only return text; open then checks the file name, looks for a
 * terminal, writes the file and hands its path to the launcher, in that order. A step that fails
 * ends in the same journal entry and a false result. True means that the terminal program was
 * started, not that rclone succeeded, since nothing here waits for the script.
 */
#include "Ferrow/Services/Terminal.h"

#include "Ferrow/Services/TerminalLauncher.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <sys/stat.h>

using namespace RcloneKit;

namespace Ferrow::Terminal {

namespace {

QString configPart(const std::optional<QString>& configPath)
{
    // Without a path the option is left out, and rclone finds its configuration by its own rules.
    // The leading space below lets the result be appended straight to a command.
    if (!configPath || configPath->isEmpty())
        return QString();
    return QStringLiteral(" --config ") + quote(*configPath);
}

// A terminal closes its window when the script ends; the last line keeps it open until the user has
// read how rclone ended.
const QString kHoldWindow = QStringLiteral("read -r _");

bool notOpened()
{
    Journal::info(JournalArea::app, QStringLiteral("terminal"),
                  {{QStringLiteral("state"), JournalValue::word(QStringLiteral("notOpened"))}});
    return false;
}

bool isPlainName(const QString& name)
{
    // The name is later joined to the private folder, and a slash or ".." could lead out of it.
    return !name.isEmpty() && !name.contains(u'/') && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

bool write(const QString& path, const QString& script)
{
    // QSaveFile writes to a temporary file and puts it in place on commit, so a write that fails
    // or falls short leaves an earlier script of this name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = script.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        return false;
    // The terminal is given the path itself as the command to run, so the owner's execute bit is
    // needed.
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

} // namespace

QString noTerminalSentence()
{
    return QStringLiteral("Ferrow found no terminal program. Install one, such as xterm, or set TERMINAL.");
}

QString noTerminalSentence(const QString& command)
{
    return QStringLiteral(
               "Ferrow found no terminal program. Run \u201C%1\u201D in a terminal of your own, or "
               "install one, such as xterm, or set TERMINAL.")
        .arg(command);
}

QString quote(const QString& value)
{
    QString inner = value;
    // it's becomes 'it'\''s': the quoting closes, an escaped quote follows, and the quoting opens
    // again. Bash expands nothing between single quotes, so spaces, $ and backticks stay as they
    // are.
    inner.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + inner + u'\'';
}

QString setupScript(const QString& rclone, const std::optional<QString>& configPath)
{
    const QString command = quote(rclone) + QStringLiteral(" config") + configPart(configPath);
    return QStringList{
        QStringLiteral("#!/bin/bash"),
        QStringLiteral("clear"),
        QStringLiteral("echo \"rclone setup\""),
        QStringLiteral("echo"),
        QStringLiteral("echo \"n = new remote, e = edit, d = delete, q = quit.\""),
        QStringLiteral(
            "echo \"When you are done, close this window. Ferrow picks up the change by itself.\""),
        QStringLiteral("echo"),
        command,
        QStringLiteral("echo"),
        QStringLiteral("echo \"Finished. You can close this window.\""),
        kHoldWindow,
    }
        .join(u'\n');
}

QString reconnectScript(const QString& rclone, const std::optional<QString>& configPath,
                        const QString& remote, const QString& type)
{
    // The colon is added before quoting, so a remote named my drive becomes the single word 'my
    // drive:'.
    const QString command =
        quote(rclone) + QStringLiteral(" config reconnect ") + quote(remote + u':') + configPart(configPath);
    const QString hint =
        type == QLatin1String("drive")
            ? QStringLiteral("If rclone asks: type y to keep its shared Google client ID for now, "
                             "and press Return at the shared drive question.")
            : QStringLiteral("If rclone asks a question, press Return to accept its answer.");
    // The heading holds the remote's name, so it goes through quote; inside double quotes, as in
    // the fixed lines, bash would expand a $ or a backtick in it.
    return QStringList{
        QStringLiteral("#!/bin/bash"),
        QStringLiteral("clear"),
        QStringLiteral("echo ") + quote(QStringLiteral("Sign in again: ") + remote),
        QStringLiteral("echo"),
        QStringLiteral("echo ") + quote(hint),
        QStringLiteral("echo"),
        command,
        QStringLiteral("echo"),
        QStringLiteral("echo \"Finished. You can close this window.\""),
        kHoldWindow,
    }
        .join(u'\n');
}

bool runRcloneConfig(const QString& rclone, const std::optional<QString>& configPath)
{
    return open(setupScript(rclone, configPath), QStringLiteral("rclone-setup.command"));
}

bool open(const QString& script, const QString& named)
{
    // Nothing is written when there is no window to run it in.
    if (!isPlainName(named) || !TerminalLauncher::find(QString()))
        return notOpened();
    const std::optional<QString> folder = PrivateFolder::runtime();
    if (!folder)
        return notOpened();
    const QString path = QDir(*folder).filePath(named);
    if (!write(path, script))
        return notOpened();
    // The launcher searches for a terminal again, so this can fail even though the search above
    // succeeded; the written script then stays in the folder.
    if (!TerminalLauncher::start(path))
        return notOpened();
    return true;
}

} // namespace Ferrow::Terminal
