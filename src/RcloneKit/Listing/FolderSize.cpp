#include "RcloneKit/Listing/FolderSize.h"

#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Util/DiskThreads.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <dirent.h>
#include <fts.h>
#include <memory>
#include <sys/stat.h>

namespace RcloneKit {

std::optional<qint64> FolderSize::walk(const QString& path, const CancelToken& cancel)
{
    const QByteArray native = QFile::encodeName(path);
    // A folder that cannot be opened gives nothing rather than a total of zero.
    if (DIR* probe = ::opendir(native.constData()))
        ::closedir(probe);
    else
        return std::nullopt;

    char* roots[] = {const_cast<char*>(native.constData()), nullptr};
    // Physical: links are items of their own, never followed. The root itself is followed.
    const std::unique_ptr<FTS, int (*)(FTS*)> tree(
        ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr), ::fts_close);
    if (!tree)
        return std::nullopt;
    qint64 total = 0;
    quint64 seen = 0;
    while (FTSENT* item = ::fts_read(tree.get())) {
        if (++seen % 512 == 0 && cancel.isCancelled())
            return std::nullopt;
        // Unreadable folders (FTS_DNR) and items that cannot be read (FTS_NS, FTS_ERR) are skipped.
        if (item->fts_info == FTS_F && item->fts_statp)
            total += static_cast<qint64>(item->fts_statp->st_size);
    }
    if (cancel.isCancelled())
        return std::nullopt;
    return total;
}

QCoro::Task<std::optional<qint64>> FolderSize::local(QString path, CancelToken cancel)
{
    // A named lambda: g++ 12 destroys a temporary's captures twice inside a co_await expression.
    auto work = [path = std::move(path), cancel] { return walk(path, cancel); };
    const std::optional<qint64> out = co_await DiskThreads::walk(std::move(work));
    co_return out;
}

qint64 FolderSize::parse(const QByteArray& output)
{
    const QJsonDocument document = QJsonDocument::fromJson(output);
    const QJsonValue bytes = document.object().value(QLatin1String("bytes"));
    if (!document.isObject() || !bytes.isDouble())
        throw RcloneError::unreadable(QStringLiteral("a folder's size"));
    // Whole numbers are read exactly; a fraction is cut toward zero.
    const double asDouble = bytes.toDouble();
    if (!(asDouble >= 0) || asDouble >= 9.2e18)
        throw RcloneError::unreadable(QStringLiteral("a folder's size"));
    return bytes.toInteger(static_cast<qint64>(std::trunc(asDouble)));
}

} // namespace RcloneKit
