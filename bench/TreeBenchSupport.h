#pragma once

// What the benchmarks over a folder of 100,000 small files share: the tree (500 folders of 200 files
// named as clips, each holding its own number), a private runtime folder for the files Ferrow writes
// there, warm medians and a timer.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TreeBench {

constexpr int kFolders = 500;
constexpr int kPerFolder = 200;
constexpr int kFiles = kFolders * kPerFolder;

inline QString folderName(int i)
{
    return QStringLiteral("folder %1").arg(i, 3, 10, QLatin1Char('0'));
}

inline QString fileName(int i)
{
    return QStringLiteral("clip %1.mov").arg(i, 3, 10, QLatin1Char('0'));
}

inline bool makeTree(const QString& root)
{
    if (::mkdir(QFile::encodeName(root).constData(), 0700) != 0)
        return false;
    for (int f = 0; f < kFolders; ++f) {
        const QString folder = root + QLatin1Char('/') + folderName(f);
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
            return false;
        for (int i = 0; i < kPerFolder; ++i) {
            const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + fileName(i));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0)
                return false;
            const QByteArray body = QByteArray::number(f * kPerFolder + i);
            const bool written = ::write(fd, body.constData(), size_t(body.size())) == body.size();
            ::close(fd);
            if (!written)
                return false;
        }
    }
    return true;
}

// A "runtime" folder of the run's own temporary folder becomes XDG_RUNTIME_DIR, so the lists and
// reports Ferrow writes there never reach the user's own; none when it cannot be made.
inline std::optional<QString> privateRuntime(const QTemporaryDir& dir)
{
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    if (::mkdir(QFile::encodeName(runtime).constData(), 0700) != 0)
        return std::nullopt;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    return runtime;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <typename Work> double timed(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace TreeBench
