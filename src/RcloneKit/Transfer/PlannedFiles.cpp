#include "RcloneKit/Transfer/PlannedFiles.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <fts.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace RcloneKit::PlannedFiles {

namespace {

// A link, a missing path or anything but a regular file counts as 0 bytes.
qint64 sizeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return qint64(st.st_size);
}

QString lastComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() >= 2 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

QList<PlannedFile> walk(const QString& source)
{
    QByteArray root = QFile::encodeName(source);
    while (root.size() >= 2 && root.endsWith('/'))
        root.chop(1);
    if (root.isEmpty())
        return {};
    const size_t prefix = root == "/" ? 1 : size_t(root.size()) + 1;

    char* roots[] = {root.data(), nullptr};
    FTS* tree = ::fts_open(roots, FTS_PHYSICAL | FTS_COMFOLLOW | FTS_NOCHDIR, nullptr);
    if (!tree)
        return {};
    // Every relative name goes into one buffer; a 100,000-file tree costs no allocation per file.
    struct Found {
        size_t at;
        size_t length;
        qint64 size;
    };
    std::string names;
    std::vector<Found> found;
    bool opened = true;
    while (FTSENT* entry = ::fts_read(tree)) {
        if (entry->fts_level == FTS_ROOTLEVEL) {
            if (entry->fts_info != FTS_D && entry->fts_info != FTS_DP) {
                opened = false;
                break;
            }
            continue;
        }
        if (entry->fts_info != FTS_F ||
            TransferCommand::isRefusedFileName(entry->fts_name, entry->fts_namelen))
            continue;
        const size_t length = entry->fts_pathlen - prefix;
        found.push_back(Found{names.size(), length, qint64(entry->fts_statp->st_size)});
        names.append(entry->fts_path + prefix, length);
    }
    ::fts_close(tree);
    if (!opened)
        return {};

    const auto view = [&](const Found& f) { return std::string_view(names.data() + f.at, f.length); };
    std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) { return view(a) < view(b); });
    QList<PlannedFile> files;
    files.reserve(qsizetype(found.size()));
    for (const Found& f : found)
        files.append(PlannedFile{QString::fromUtf8(names.data() + f.at, qsizetype(f.length)), f.size});
    return files;
}

} // namespace

std::optional<QList<PlannedFile>> of(const JobPlan& plan)
{
    if (plan.kind != JobPlan::Kind::upload)
        return std::nullopt;
    if (plan.arguments.value(0) == u"copyto"_s && plan.arguments.size() >= 2) {
        const QString& path = plan.arguments.at(1);
        return QList<PlannedFile>{PlannedFile{lastComponent(path), sizeOf(path)}};
    }
    if (plan.filesFrom) {
        const QString folder = plan.source.endsWith(u'/') ? plan.source : plan.source + u'/';
        QList<PlannedFile> files;
        files.reserve(plan.filesFrom->size());
        for (const QString& name : *plan.filesFrom)
            files.append(PlannedFile{name, sizeOf(folder + name)});
        return files;
    }
    return walk(plan.source);
}

QCoro::Task<std::optional<QList<PlannedFile>>> ofOffMain(JobPlan plan)
{
    // Not a coroutine itself: g++ 12 destroys a lambda temporary twice inside a co_await.
    return runOffMain([plan = std::move(plan)] { return of(plan); });
}

} // namespace RcloneKit::PlannedFiles
