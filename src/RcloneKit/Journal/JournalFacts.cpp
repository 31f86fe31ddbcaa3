#include "RcloneKit/Journal/JournalFacts.h"

#include "RcloneKit/Util/DiskFacts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <cmath>
#include <sys/utsname.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RcloneKit::JournalFacts {

namespace {
std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(64 * 1024);
}

// The bytes before the first zero byte, without the line end kernel files carry.
std::optional<QString> textValue(const QString& path)
{
    const std::optional<QByteArray> bytes = readFile(path);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    QByteArray value = *bytes;
    if (const qsizetype zero = value.indexOf('\0'); zero >= 0)
        value.truncate(zero);
    while (value.endsWith('\n'))
        value.chop(1);
    return QString::fromUtf8(value);
}
} // namespace

JournalFields system(const Sources& sources)
{
    const QString os = QSysInfo::prettyProductName().left(30) + u' ' + QSysInfo::kernelVersion();
    const double memory =
        double(::sysconf(_SC_PHYS_PAGES)) * double(::sysconf(_SC_PAGESIZE)) / double(1 << 30);
    double uptime = 0;
    if (const std::optional<QByteArray> text = readFile(sources.procRoot + u"/uptime"_s))
        uptime = text->split(' ').value(0).toDouble();
    const std::optional<QString> machine = model(sources);
    return {
        {u"macos"_s, JournalValue::word(os)},
        {u"arch"_s, JournalValue::word(arch())},
        {u"rosetta"_s, JournalValue::boolean(isTranslated())},
        {u"model"_s, JournalValue::word(machine && !machine->isEmpty() ? *machine : u"unknown"_s)},
        {u"cores"_s, JournalValue::integer(qint64(::sysconf(_SC_NPROCESSORS_ONLN)))},
        {u"memory_gb"_s, JournalValue::integer(qint64(std::round(memory)))},
        {u"locale"_s, JournalValue::word(QLocale::system().name())},
        {u"uptime_h"_s, JournalValue::number(uptime / 3600.0)},
        {u"low_power"_s, JournalValue::boolean(sources.lowPower)},
        {u"thermal"_s, JournalValue::word(thermal())},
    };
}

QString thermal()
{
    return u"unknown"_s;
}

QString arch()
{
    // The build's own architecture, not the kernel's: a 32-bit build on a 64-bit kernel says so.
#if defined(__x86_64__)
    return u"x86_64"_s;
#elif defined(__aarch64__)
    return u"arm64"_s;
#else
    struct utsname names {};
    if (::uname(&names) != 0)
        return u"unknown"_s;
    return QString::fromLatin1(names.machine);
#endif
}

bool isTranslated()
{
    return false;
}

std::optional<QString> sysctlString(const QString& name, const Sources& sources)
{
    if (name.isEmpty() || name.contains(u"..") || name.contains(u'/'))
        return std::nullopt;
    QString relative = name;
    relative.replace(u'.', u'/');
    return textValue(sources.procRoot + u"/sys/"_s + relative);
}

std::optional<QString> model(const Sources& sources)
{
    if (auto name = textValue(sources.sysRoot + u"/class/dmi/id/product_name"_s);
        name && !name->trimmed().isEmpty())
        return name->trimmed();
    if (auto name = textValue(sources.procRoot + u"/device-tree/model"_s); name && !name->trimmed().isEmpty())
        return name->trimmed();
    return std::nullopt;
}

std::optional<qint64> freeDiskBytes(const QString& path)
{
    return DiskFacts::freeBytes(path);
}

QString logFolder(const QString& supportFolder, const QProcessEnvironment& environment, const QString& home)
{
    QString state = environment.value(u"XDG_STATE_HOME"_s);
    if (!state.startsWith(u'/'))
        state = (home.isEmpty() ? QDir::homePath() : home) + u"/.local/state"_s;
    return QDir::cleanPath(state + u'/' + supportFolder + u"/logs"_s);
}

} // namespace RcloneKit::JournalFacts
