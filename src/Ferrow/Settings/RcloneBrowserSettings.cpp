#include "Ferrow/Settings/RcloneBrowserSettings.h"

#include "Ferrow/Settings/AppSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringView>

namespace Ferrow {

namespace {

// Far above what the other program writes; a bigger file is not its preferences file.
constexpr qint64 kMostBytes = 1 << 20;

using IniValues = QHash<QString, QString>;

// One value as Qt's INI form writes it: parts in double quotes keep their blanks, a backslash
// escapes the next character, and a comma outside quotes makes a list, which is none of the texts
// asked for. A value that begins with "@" would be a Qt-encoded payload (a byte array, a serialised
// variant) that a file we did not write could make as large as it likes: it is refused, never
// decoded.
std::optional<QString> unescaped(QStringView raw)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (c == u',' && !quoted)
            return std::nullopt;
        if (c != u'\\' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const QChar e = raw.at(++i);
        switch (e.unicode()) {
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'a':
        case u'b':
        case u'f':
        case u'v':
        case u'x':
        case u'0':
            // Control characters and coded bytes have no place in a path or a list of options.
            return std::nullopt;
        default:
            out += e;
        }
    }
    if (out.startsWith(u'@'))
        return std::nullopt;
    return out;
}

// The "section/key" texts of a Qt INI file, read as plain lines; none when it is no INI file (a
// section line without its "]").
std::optional<IniValues> iniValues(const QByteArray& bytes)
{
    IniValues values;
    QString section;
    for (const QString& rawLine : QString::fromUtf8(bytes).split(u'\n')) {
        const QStringView line = QStringView(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            if (close < 0)
                return std::nullopt;
            section = line.mid(1, close - 1).trimmed().toString();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        const std::optional<QString> value = unescaped(line.mid(equals + 1).trimmed());
        const QString name = section.isEmpty() || section == u"General" ? key : section + u'/' + key;
        // A refused value hides an earlier one of the same key, as a later line would.
        values.insert(name, value.value_or(QString()));
    }
    return values;
}

QString text(const IniValues& file, const QString& key)
{
    return file.value(key).trimmed();
}

std::optional<int> transferCount(const IniValues& file)
{
    const QString value = text(file, QStringLiteral("Transfer/spinTransfers"));
    if (value.isEmpty() || value.size() > 2)
        return std::nullopt;
    for (const QChar c : value)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int count = value.toInt();
    return count >= 1 && count <= 32 ? std::optional<int>(count) : std::nullopt;
}

} // namespace

QString RcloneBrowserSettings::filePath(const QString& configHome)
{
    return configHome + QStringLiteral("/rclone-browser/rclone-browser.conf");
}

std::optional<RcloneBrowserSettings> RcloneBrowserSettings::read(const QString& configHome)
{
    const QString path = filePath(configHome);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable() || info.size() > kMostBytes)
        return std::nullopt;
    QFile device(path);
    if (!device.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<IniValues> values = iniValues(device.read(kMostBytes + 1));
    if (!values || device.size() > kMostBytes)
        return std::nullopt;
    const IniValues& file = *values;
    RcloneBrowserSettings out;
    out.configPath = text(file, QStringLiteral("Settings/rcloneConf"));
    out.downloadFolder = text(file, QStringLiteral("Settings/defaultDownloadDir"));
    out.uploadFolder = text(file, QStringLiteral("Settings/defaultUploadDir"));
    out.rcloneOptions = text(file, QStringLiteral("Settings/defaultRcloneOptions"));
    out.downloadOptions = text(file, QStringLiteral("Settings/defaultDownloadOptions"));
    out.uploadOptions = text(file, QStringLiteral("Settings/defaultUploadOptions"));
    out.transfers = transferCount(file);
    return out;
}

void RcloneBrowserSettings::adoptInto(AppSettings& settings) const
{
    if (!configPath.isEmpty())
        settings.setConfigPath(configPath);
    if (!downloadFolder.isEmpty())
        settings.setDownloadFolder(downloadFolder);
    if (!uploadFolder.isEmpty())
        settings.setUploadFolder(uploadFolder);
    if (!rcloneOptions.isEmpty())
        settings.setRcloneOptions(rcloneOptions);
    if (!downloadOptions.isEmpty())
        settings.setDownloadOptions(downloadOptions);
    if (!uploadOptions.isEmpty())
        settings.setUploadOptions(uploadOptions);
    if (transfers)
        settings.setTransfers(*transfers);
}

} // namespace Ferrow
