#include "RcloneKit/Transfer/HalfWritten.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Transfer/FilesFromList.h"
#include "RcloneKit/Transfer/TransferCommand.h"
#include "RcloneKit/Util/RFC3339.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <sys/stat.h>

namespace RcloneKit::HalfWritten {

using namespace Qt::StringLiterals;

namespace {

bool single(const JobPlan& plan)
{
    return plan.arguments.value(0) == u"copyto"_s;
}

bool hasLineBreak(const QString& name)
{
    return name.contains(u'\n') || name.contains(u'\r');
}

// The file a copy writes for a name rclone reported: the target itself for a single-file copy, else
// the name under the destination folder.
QString targetOf(const JobPlan& plan, const QString& name)
{
    const QString target = plan.arguments.value(2);
    if (single(plan))
        return target;
    return target.endsWith(u'/') ? target + name : target + u'/' + name;
}

QStringList onDisk(const JobPlan& plan, const QStringList& names, qint64 since)
{
    QStringList found;
    for (const QString& name : names) {
        struct stat st {};
        const QByteArray path = QFile::encodeName(targetOf(plan, name));
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtim.tv_sec >= since)
            found.append(name);
    }
    return found;
}

QCoro::Task<QStringList> onRemote(RcloneService service, JobPlan plan, QStringList names, qint64 since,
                                  CancelToken token)
{
    // A remote spells a line break in its own way (SFTP as a symbol), so such a name is not looked for:
    // it cannot stand in a files-from list, and rclone cannot stat it by the name we know.
    QStringList listed;
    for (const QString& name : names)
        if (!hasLineBreak(name))
            listed.append(name);
    if (listed.isEmpty() || (single(plan) && hasLineBreak(plan.arguments.value(2))))
        co_return {};
    QStringList command{u"lsjson"_s, RcloneService::operand(plan.arguments.value(2))};
    std::optional<QString> list;
    if (single(plan)) {
        command << u"--stat"_s;
    } else {
        list = FilesFromList::write(listed, QUuid::createUuid());
        command << u"-R"_s << u"--files-only"_s << u"--files-from-raw"_s << *list;
    }
    const RunOptions options{TransferCommand::flagSet(plan.kind), true, token};
    std::optional<ProcessResult> result;
    std::exception_ptr failure;
    try {
        result = co_await service.run(command, options);
    } catch (...) {
        failure = std::current_exception();
    }
    if (list)
        QFile::remove(*list);
    if (failure)
        std::rethrow_exception(failure);

    const QJsonDocument document = QJsonDocument::fromJson(result->stdoutText().toUtf8());
    const QJsonArray entries = document.isArray() ? document.array() : QJsonArray{document.object()};
    const QSet<QString> asked(listed.begin(), listed.end());
    QSet<QString> newer;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const std::optional<double> modified =
            RFC3339::seconds(entry.value("ModTime"_L1).toString().toUtf8());
        if (!modified || static_cast<qint64>(std::floor(*modified)) < since)
            continue;
        newer.insert(single(plan) ? listed.value(0) : entry.value("Path"_L1).toString());
    }
    QStringList found;
    for (const QString& name : names)
        if (newer.contains(name) && asked.contains(name) && !found.contains(name))
            found.append(name);
    co_return found;
}

} // namespace

QCoro::Task<QStringList> find(RcloneService service, JobPlan plan, QStringList names, QDateTime since,
                              CancelToken token)
{
    if (names.isEmpty() || plan.kind == JobPlan::Kind::delete_)
        co_return {};
    const qint64 seconds = since.toSecsSinceEpoch();
    if (plan.kind == JobPlan::Kind::download) {
        auto look = [plan = std::move(plan), names = std::move(names), seconds] {
            return onDisk(plan, names, seconds);
        };
        co_return co_await runOffMain(std::move(look));
    }
    co_return co_await onRemote(std::move(service), std::move(plan), std::move(names), seconds,
                                std::move(token));
}

} // namespace RcloneKit::HalfWritten
