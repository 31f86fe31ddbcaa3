// Uploads from a panel: the Upload commands and the upload sheet they open, the sheet's start, and
// the files dropped or picked that go at once. Each ends as an upload task or as plain jobs under the
// rule for files that are there already.

#include "Ferrow/Browser/BrowserModel.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Transfer/JobPlanner.h"
#include "RcloneKit/Util/DiskThreads.h"

#include <QFileInfo>
#include <QPointer>
#include <algorithm>

namespace Ferrow {

using namespace RcloneKit;

namespace {

// Any of these makes an upload a task: the plain jobs of a drop neither wait, check nor report.
bool needsTask(const UploadOptions& options)
{
    return options.waitUntilQuiet || options.lastCheck || options.report;
}

LocalItem itemOf(const RemoteEntry& entry)
{
    return LocalItem(entry.location.path, entry.isDir);
}

QList<LocalItem> itemsOf(const QList<RemoteEntry>& entries)
{
    QList<LocalItem> items;
    for (const RemoteEntry& entry : entries)
        items.append(itemOf(entry));
    return items;
}

} // namespace

std::optional<QString> BrowserModel::uploadPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // A path whose bytes are not valid UTF-8 reads back lossily (U+FFFD), as another item's path.
    if (!QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).isValidUtf8())
        return std::nullopt;
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty() || path == QLatin1String("/"))
        return std::nullopt;
    const QString last = path.section(QLatin1Char('/'), -1);
    if (last == QLatin1String(".") || last == QLatin1String(".."))
        return std::nullopt;
    return path;
}

std::optional<LocalItem> BrowserModel::uploadItem(const QUrl& url)
{
    const std::optional<QString> path = uploadPath(url);
    if (!path)
        return std::nullopt;
    // A folder that cannot be looked at reads as a file; the copy then says what is wrong.
    return LocalItem(*path, QFileInfo(*path).isDir());
}

QCoro::Task<std::optional<QList<LocalItem>>> BrowserModel::lookAtItems(QList<QUrl> urls)
{
    using Items = std::optional<QList<LocalItem>>;
    QStringList paths;
    for (const QUrl& url : std::as_const(urls))
        if (const std::optional<QString> path = uploadPath(url))
            paths.append(*path);
    if (paths.isEmpty())
        co_return QList<LocalItem>();
    // Which items are folders is read on the disk threads, under the bound, in the turn of the first
    // item's mount (the items of one drop or pick share a folder).
    std::function<Items()> look = [urls] {
        QList<LocalItem> out;
        for (const QUrl& url : urls)
            if (const std::optional<LocalItem> item = uploadItem(url))
                out.append(*item);
        return Items(out);
    };
    co_return co_await DiskThreads::call<Items>(m_app.clock(), paths.constFirst(), std::move(look), Items());
}

QString BrowserModel::itemsLateWords()
{
    return QStringLiteral("These items did not answer within 20 seconds. Their disk or network share may be "
                          "busy or gone, so try again later.");
}

bool BrowserModel::takesUploads() const
{
    return canReach() && !atSharedWithMeTop();
}

void BrowserModel::beginUpload(Pickers::Items pick)
{
    if (m_side == Side::local) {
        if (partner)
            partner->beginUpload(pick);
        return;
    }
    if (!takesUploads())
        return;
    const BrowserModel* local = partner && partner->side() == Side::local ? partner.data() : nullptr;
    QList<LocalItem> items;
    if (local)
        items = itemsOf(local->selectedEntries());
    if (items.isEmpty()) {
        std::optional<QString> start;
        if (!m_app.settings().uploadFolder().isEmpty())
            start = m_app.settings().uploadFolder();
        else if (local && local->location())
            start = local->location()->path.isEmpty() ? QStringLiteral("/") : local->location()->path;
        const QList<QUrl> chosen = m_app.chooseItems(start, QStringLiteral("Upload"), pick);
        uploadPicked(chosen);
        return;
    }
    requestUpload(items, std::nullopt, true);
}

QCoro::Task<void> BrowserModel::uploadPicked(QList<QUrl> chosen)
{
    QPointer<BrowserModel> self(this);
    const std::optional<QList<LocalItem>> items = co_await lookAtItems(chosen);
    if (!self)
        co_return;
    if (!items) {
        setSheet(Sheet::message(itemsLateWords()));
        co_return;
    }
    if (items->isEmpty() || !takesUploads())
        co_return;
    requestUpload(*items, std::nullopt, true);
}

void BrowserModel::uploadChosen(const QList<RemoteEntry>& entries)
{
    // rclone is handed a path as text, and the text of such a row names another item or none.
    if (m_side != Side::local || entries.isEmpty() || !partner || refusesNative(entries))
        return;
    partner->requestUpload(itemsOf(entries), std::nullopt, true);
}

void BrowserModel::requestUpload(const QList<LocalItem>& items, const std::optional<UploadSpec>& spec,
                                 bool startNow)
{
    if (!spec && !takesUploads())
        return;
    const AppSettings& settings = m_app.settings();
    const int delay = std::max(1, settings.laterDelayMinutes());
    UploadLaterDraft draft;
    draft.id = QUuid::createUuid();
    draft.items = spec ? spec->items : items;
    draft.destination = spec ? spec->destination.shown() : m_location->shown();
    draft.startNow = startNow;
    draft.hours = delay / 60;
    draft.minutes = delay % 60;
    draft.nowOptions = spec && startNow ? spec->options : settings.nowOptions();
    draft.laterOptions = spec && !startNow ? spec->options : settings.laterOptions();
    setSheet(Sheet::UploadLater{draft});
}

void BrowserModel::send(const UploadLaterDraft& given, const RemoteLocation& place)
{
    // The sheet's own values are often what is handed in, and closing the sheet below lets them go.
    const UploadLaterDraft draft = given;
    const RemoteLocation to = place;
    AppSettings& settings = m_app.settings();
    const int delayMinutes = draft.hours * 60 + draft.minutes;
    if (draft.startNow) {
        settings.setNowOptions(draft.nowOptions);
    } else {
        settings.setLaterOptions(draft.laterOptions);
        settings.setLaterDelayMinutes(delayMinutes);
    }
    setSheet(std::nullopt);
    if (draft.startNow && !needsTask(draft.nowOptions)) {
        QList<QUrl> urls;
        for (const LocalItem& item : draft.items)
            urls.append(QUrl::fromLocalFile(item.path));
        upload(urls, to);
        return;
    }
    const bool asks = draft.startNow && settings.whenFileExists() == ClashPolicy::ask;
    const UploadSpec spec(std::nullopt, draft.items, to,
                          draft.startNow ? draft.nowOptions : draft.laterOptions, false, asks);
    std::optional<double> after;
    if (!draft.startNow)
        after = double(delayMinutes) * 60;
    m_app.scheduleUpload(spec, after);
    m_app.setShowTransfers(true);
}

bool BrowserModel::upload(const QList<QUrl>& urls, const std::optional<RemoteLocation>& into)
{
    if (!into && !takesUploads())
        return false;
    const bool any = std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return uploadPath(url); });
    if (!any)
        return false;
    uploadLooked(urls, into ? *into : *m_location);
    return true;
}

QCoro::Task<void> BrowserModel::uploadLooked(QList<QUrl> urls, RemoteLocation target)
{
    QPointer<BrowserModel> self(this);
    const std::optional<QList<LocalItem>> looked = co_await lookAtItems(urls);
    if (!self)
        co_return;
    if (!looked) {
        setSheet(Sheet::message(itemsLateWords()));
        co_return;
    }
    const QList<LocalItem>& items = *looked;
    if (items.isEmpty())
        co_return;
    if (const std::optional<QString> why = m_app.whyNotUpload(items, target, std::nullopt)) {
        QStringList names;
        for (const LocalItem& item : items)
            names.append(item.path);
        setSheet(Sheet::message(*why, names));
        co_return;
    }
    const QList<JobPlan> plans = JobPlanner::uploads(items, target, false, {}, false);
    if (plans.isEmpty())
        co_return;
    const qint64 folders =
        std::count_if(items.cbegin(), items.cend(), [](const LocalItem& item) { return item.isDirectory; });
    Journal::info(JournalArea::ui, QStringLiteral("upload"),
                  {{QStringLiteral("items"), JournalValue::integer(items.size())},
                   {QStringLiteral("folders"), JournalValue::integer(folders)},
                   {QStringLiteral("to"), JournalValue::location(target.argument())},
                   {QStringLiteral("dropped_or_picked"), JournalValue::boolean(true)}});
    const AppSettings& settings = m_app.settings();
    const UploadOptions options = settings.nowOptions();
    if (needsTask(options)) {
        // The task plans its own passes; these plans only proved there is something to send.
        const UploadSpec spec(std::nullopt, items, target, options, false,
                              settings.whenFileExists() == ClashPolicy::ask);
        m_app.scheduleUpload(spec, std::nullopt);
    } else {
        m_app.copyKeepingWhatIsThere(plans);
    }
    m_app.setShowTransfers(true);
}

} // namespace Ferrow
