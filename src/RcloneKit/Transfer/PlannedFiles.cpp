#include "RcloneKit/Transfer/PlannedFiles.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Transfer/TransferCommand.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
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

    // Every relative name goes into one buffer; a 100,000-file tree costs no allocation per file.
    struct Found {
        size_t at;
        size_t length;
        qint64 size;
    };
    std::string names;
    std::vector<Found> found;
    // Folders still to read, by their names below the root ("" for the root itself). Each is opened
    // once and its entries are looked at through it, so a file costs the step to its own name, never a
    // walk down the whole path.
    std::vector<std::string> folders{std::string()};
    bool first = true;
    while (!folders.empty()) {
        const std::string below = std::move(folders.back());
        folders.pop_back();
        const std::string path =
            below.empty() ? std::string(root.constData()) : root.constData() + ("/" + below);
        // The chosen folder is followed when it is a link; a link met inside is not.
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW));
        if (fd < 0) {
            if (first)
                return {};
            continue;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            if (first)
                return {};
            continue;
        }
        first = false;
        const std::string prefix = below.empty() ? std::string() : below + '/';
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            const size_t length = std::strlen(name);
            unsigned char type = entry->d_type;
            struct stat st {};
            if (type == DT_REG || type == DT_UNKNOWN) {
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                folders.push_back(prefix + std::string(name, length));
                continue;
            }
            if (type != DT_REG || TransferCommand::isRefusedFileName(name, length))
                continue;
            found.push_back(Found{names.size(), prefix.size() + length, qint64(st.st_size)});
            names.append(prefix);
            names.append(name, length);
        }
        ::closedir(dir);
    }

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
