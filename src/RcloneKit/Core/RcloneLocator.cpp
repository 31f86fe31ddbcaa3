#include "RcloneKit/Core/RcloneLocator.h"

#include "RcloneKit/Process/ProcessRunner.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <numeric>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace RcloneKit {

namespace {

QStringList nonEmptyLines(const QString& text)
{
    static const QRegularExpression breaks(
        QStringLiteral("\\r\\n|[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    return text.split(breaks, Qt::SkipEmptyParts);
}

QList<qint64> numbers(const QString& version)
{
    const QStringList dash = version.split(u'-', Qt::SkipEmptyParts);
    if (dash.isEmpty())
        return {};
    QList<qint64> out;
    for (const QString& piece : dash.first().split(u'.', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok, 10);
        out.append(ok ? n : 0);
    }
    return out;
}

// The file a path reaches (links followed), when it is a regular file.
std::optional<std::pair<dev_t, ino_t>> regularFile(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::pair(st.st_dev, st.st_ino);
}

} // namespace

QStringList RcloneLocator::searchedPaths(const QString& home, const QString& searchPath)
{
    QStringList out = candidatePaths(home);
    std::set<std::pair<dev_t, ino_t>> reached;
    for (const QString& path : std::as_const(out))
        if (const auto file = regularFile(path))
            reached.insert(*file);
    for (QString folder : searchPath.split(u':')) {
        if (!folder.startsWith(u'/'))
            continue;
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        const QString path =
            folder.size() > 1 ? folder + QStringLiteral("/rclone") : QStringLiteral("/rclone");
        const auto file = regularFile(path);
        if (!file || !reached.insert(*file).second)
            continue;
        out.append(path);
    }
    return out;
}

QStringList RcloneLocator::candidatePaths(const QString& home)
{
    return {
        QStringLiteral("/home/linuxbrew/.linuxbrew/bin/rclone"),
        QStringLiteral("/usr/local/bin/rclone"),
        QStringLiteral("/snap/bin/rclone"),
        home + QStringLiteral("/bin/rclone"),
        home + QStringLiteral("/.local/bin/rclone"),
        home + QStringLiteral("/go/bin/rclone"),
        QStringLiteral("/usr/bin/rclone"),
    };
}

std::optional<QString> RcloneLocator::version(const QString& output)
{
    const QStringList lines = nonEmptyLines(output);
    if (lines.isEmpty())
        return std::nullopt;
    const QStringList pieces = lines.first().split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces.first() != QLatin1String("rclone"))
        return std::nullopt;
    QString v = pieces.at(1);
    if (v.startsWith(u'v'))
        v.remove(0, 1);
    if (v.isEmpty() || !v.at(0).isNumber())
        return std::nullopt;
    return v;
}

std::optional<RcloneArch> RcloneLocator::arch(const QString& output)
{
    static const QLatin1String key("os/arch:");
    for (const QString& line : nonEmptyLines(output)) {
        qsizetype i = 0;
        while (i < line.size() && (line.at(i) == u' ' || line.at(i) == u'-'))
            ++i;
        const QStringView rest = QStringView(line).mid(i);
        if (!rest.startsWith(key))
            continue;
        const QStringList pieces = rest.mid(key.size()).toString().split(u' ', Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            return std::nullopt;
        return fromWord<RcloneArch>(pieces.first());
    }
    return std::nullopt;
}

std::strong_ordering RcloneLocator::compare(const QString& a, const QString& b)
{
    const QList<qint64> x = numbers(a);
    const QList<qint64> y = numbers(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qint64 p = i < x.size() ? x.at(i) : 0;
        const qint64 q = i < y.size() ? y.at(i) : 0;
        if (p != q)
            return p <=> q;
    }
    return std::strong_ordering::equal;
}

QList<RcloneInstall> RcloneLocator::ranked(const QList<RcloneInstall>& installs)
{
    std::vector<qsizetype> order(static_cast<std::size_t>(installs.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype i, qsizetype j) {
        const RcloneInstall& a = installs.at(i);
        const RcloneInstall& b = installs.at(j);
        const bool aRelease = !a.version.contains(u'-');
        const bool bRelease = !b.version.contains(u'-');
        if (aRelease != bRelease)
            return aRelease;
        const auto byVersion = compare(a.version, b.version);
        if (byVersion != std::strong_ordering::equal)
            return byVersion == std::strong_ordering::greater;
        const bool aOwn = a.origin == RcloneInstall::Origin::ferrow;
        const bool bOwn = b.origin == RcloneInstall::Origin::ferrow;
        if (aOwn != bOwn)
            return aOwn;
        return i < j;
    });
    QList<RcloneInstall> out;
    out.reserve(installs.size());
    for (const qsizetype i : order)
        out.append(installs.at(i));
    return out;
}

QCoro::Task<std::optional<RcloneInstall>>
RcloneLocator::probe(QString path, std::chrono::milliseconds timeout, RcloneInstall::Origin origin,
                     OneShotTimings stop, std::shared_ptr<ContinuousClock> clock, CancelToken token,
                     std::optional<QProcessEnvironment> environment)
{
    if (!isTrustedProgram(path))
        co_return std::nullopt;
    ProcessSpec spec;
    spec.executable = path;
    spec.arguments = {QStringLiteral("version")};
    spec.timeLimit = timeout;
    spec.timings = stop;
    spec.clock = std::move(clock);
    spec.environment = std::move(environment);
    ProcessResult result;
    try {
        result = co_await ProcessRunner::run(spec, token);
    } catch (...) {
        co_return std::nullopt;
    }
    if (result.timedOut || !result.end().isCleanExit())
        co_return std::nullopt;
    const QString output = result.stdoutText();
    const std::optional<QString> found = version(output);
    if (!found)
        co_return std::nullopt;
    co_return RcloneInstall{path, *found, origin, arch(output)};
}

QCoro::Task<QList<RcloneInstall>> RcloneLocator::discover(QStringList extra, std::optional<QString> appCopy,
                                                          QStringList candidates, ProbeTimings timings,
                                                          CancelToken token)
{
    QStringList paths = extra;
    if (appCopy)
        paths.append(*appCopy);
    paths.append(candidates);
    paths.removeDuplicates();
    QList<RcloneInstall> found;
    for (const QString& path : paths) {
        if (token.isCancelled())
            break;
        const auto origin =
            appCopy && *appCopy == path ? RcloneInstall::Origin::ferrow : RcloneInstall::Origin::found;
        const std::optional<ProbeMemory::Identity> asked =
            timings.memory ? ProbeMemory::identity(path) : std::nullopt;
        if (asked && isTrustedProgram(path))
            if (auto known = timings.memory->recall(path, origin)) {
                found.append(std::move(*known));
                continue;
            }
        auto install = co_await probe(path, timings.limit, origin, timings.stop, timings.clock, token);
        // An answer cut short by the search's end says nothing of the program.
        if (timings.memory && asked && !token.isCancelled()) {
            if (install)
                timings.memory->remember(*install, *asked);
            else
                timings.memory->forget(path);
        }
        if (install)
            found.append(std::move(*install));
    }
    if (timings.memory)
        timings.memory->save();
    co_return ranked(found);
}

bool RcloneLocator::isTrustedProgram(const QString& path)
{
    const QByteArray native = path.toLocal8Bit();
    struct stat st {};
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (::access(native.constData(), X_OK) != 0)
        return false;
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace RcloneKit
