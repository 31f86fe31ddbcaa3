#include "RcloneKit/Transfer/PlannedFiles.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <fts.h>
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

bool isRefused(const char* name, size_t length)
{
    // The refused names are short; most names are ruled out by their length alone.
    static const size_t longest = [] {
        qsizetype most = 0;
        for (const QString& refused : TransferCommand::refusedFileNames())
            most = std::max(most, refused.toUtf8().size());
        return size_t(most);
    }();
    if (length > longest)
        return false;
    return TransferCommand::refusedFileNames().contains(QString::fromUtf8(name, qsizetype(length)).toLower());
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
    std::vector<std::pair<QByteArray, qint64>> found;
    while (FTSENT* entry = ::fts_read(tree)) {
        if (entry->fts_level == FTS_ROOTLEVEL) {
            if (entry->fts_info != FTS_D && entry->fts_info != FTS_DP) {
                found.clear();
                break;
            }
            continue;
        }
        if (entry->fts_info != FTS_F || isRefused(entry->fts_name, entry->fts_namelen))
            continue;
        found.emplace_back(QByteArray(entry->fts_path + prefix, qsizetype(entry->fts_pathlen - prefix)),
                           qint64(entry->fts_statp->st_size));
    }
    ::fts_close(tree);

    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<PlannedFile> files;
    files.reserve(qsizetype(found.size()));
    for (const auto& [name, size] : found)
        files.append(PlannedFile{QFile::decodeName(name), size});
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
    co_return co_await runOffMain([plan = std::move(plan)] { return of(plan); });
}

} // namespace RcloneKit::PlannedFiles
