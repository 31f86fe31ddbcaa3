#include "Ferrow/WebControl/AppWebHost.h"

#include "Ferrow/WebControl/WebControlModel.h"
#include "Ferrow/WebControl/WebRoots.h"
#include "RcloneKit/Listing/LocalListing.h"

using namespace Qt::StringLiterals;

namespace Ferrow {

using namespace RcloneKit;

QString AppWebHost::offWords()
{
    return u"Remote control is off or this computer is not paired"_s;
}

WebListing AppWebHost::refusedListing()
{
    return WebListing{.display = u"This computer"_s,
                      .path = std::nullopt,
                      .entries = {},
                      .more = 0,
                      .error = u"Allow every file and folder is off on this computer"_s};
}

QCoro::Task<WebSnapshot> AppWebHost::snapshot()
{
    const WebSnapshot out =
        m_model ? m_model->makeSnapshot(m_model->clocks().wall->now()) : WebControlModel::emptySnapshot();
    co_return out;
}

QCoro::Task<std::optional<QString>> AppWebHost::refusal(WebAction action)
{
    const std::optional<QString> out = m_model ? m_model->refusal(action) : std::optional(offWords());
    co_return out;
}

QCoro::Task<qint64> AppWebHost::webUploadsWaiting()
{
    co_return m_model ? m_model->webUploadsWaiting() : 0;
}

QCoro::Task<bool> AppWebHost::perform(WebAction action)
{
    co_return m_model ? m_model->perform(action) : false;
}

QCoro::Task<bool> AppWebHost::browsingAllowed()
{
    co_return m_model && m_model->allFilesOn() && m_model->isOn();
}

QCoro::Task<WebListing> AppWebHost::list(WebBrowseTarget target)
{
    if (!m_model || !m_model->allFilesOn() || !m_model->isOn())
        co_return refusedListing();
    m_model->noteAllFilesUse();
    // The clock is shared with the root model, so it outlives a model released while the disk is read.
    const std::shared_ptr<ContinuousClock> clock = m_model->clocks().continuous;
    if (const WebBrowseTarget::Folder* folder = target.as<WebBrowseTarget::Folder>()) {
        const QString path = folder->path;
        std::function<WebListing()> work = [path] { return LocalListing::folder(path, listingLimit); };
        const std::optional<QString> shown = path;
        WebListing out = co_await LocalListing::within(*clock, listingSeconds, path, shown, std::move(work));
        co_return out;
    }
    WebListing out = co_await WebRoots::list(*clock, WebRoots::standard());
    co_return out;
}

} // namespace Ferrow
