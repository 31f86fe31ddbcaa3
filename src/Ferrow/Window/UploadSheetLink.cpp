#include "Ferrow/Window/UploadSheetLink.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Services/Pickers.h"
#include "Ferrow/Uploads/UploadLaterSheet.h"
#include "RcloneKit/Remotes/RackPlan.h"

#include <QFileInfo>
#include <QUrl>
#include <memory>

using namespace Qt::StringLiterals;
using RcloneKit::LocalItem;

namespace Ferrow {

PanelUploadSheet::PanelUploadSheet(AppModel& app, BrowserModel& browser) : m_app(app), m_browser(browser) {}

SheetFrame* PanelUploadSheet::present(const ViewEnv& env, AppModel& app, BrowserModel& browser,
                                      const UploadLaterDraft& draft, QWidget* window)
{
    auto link = std::make_shared<PanelUploadSheet>(app, browser);
    SheetFrame* frame = UploadLaterSheet::present(env, *link, draft, window);
    // The link lives as long as its frame.
    QObject::connect(frame, &QObject::destroyed, [link] {});
    return frame;
}

std::optional<qint64> PanelUploadSheet::dailyLimit(const QString& type) const
{
    if (!m_app.limitedTypes().contains(type))
        return std::nullopt;
    return RcloneKit::RackPlan::capOf(m_app.settings().driveDailyLimitGB());
}

std::optional<RcloneKit::AccountIdentity>
PanelUploadSheet::accountIdentity(const RcloneKit::Remote& remote) const
{
    return m_app.accountIdentity(remote);
}

std::optional<RcloneKit::MeterFigures> PanelUploadSheet::meterFigures(const QString& account, qint64 cap,
                                                                      const QDateTime& at) const
{
    return m_app.meterFigures(account, cap, at);
}

int PanelUploadSheet::driveDailyLimitGB() const
{
    return m_app.settings().driveDailyLimitGB();
}

QDateTime PanelUploadSheet::now() const
{
    return m_app.now();
}

QList<RcloneKit::Remote> PanelUploadSheet::remotes() const
{
    return m_app.remotes();
}

QStringList PanelUploadSheet::remotesWithSharedWithMe() const
{
    return m_app.remotesWithSharedWithMe();
}

std::optional<RcloneKit::AccountFailure>
PanelUploadSheet::accountProblem(const RcloneKit::Remote& remote) const
{
    return m_app.accountProblem(remote);
}

std::optional<QString> PanelUploadSheet::whyNotUpload(const QList<LocalItem>& items,
                                                      const RcloneKit::RemoteLocation& into) const
{
    return m_app.whyNotUpload(items, into);
}

void PanelUploadSheet::signInAgain(const QString& remote)
{
    m_app.signInAgain(remote);
}

QList<LocalItem> PanelUploadSheet::choose(Pick pick)
{
    const QString folder = m_app.settings().uploadFolder();
    const auto start = folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
    const QList<QUrl> urls = m_app.chooseItems(
        start, u"Choose"_s, pick == Pick::files ? Pickers::Items::files : Pickers::Items::folder);
    QList<LocalItem> items;
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        // A place whose kind cannot be read counts as a file.
        items.append(LocalItem(path, QFileInfo(path).isDir()));
    }
    return items;
}

void PanelUploadSheet::send(const UploadLaterDraft& draft, const RcloneKit::RemoteLocation& place)
{
    m_browser.send(draft, place);
}

void PanelUploadSheet::close()
{
    m_browser.setSheet(std::nullopt);
}

} // namespace Ferrow
