#pragma once

// The application's answers to web control's engine: each one read from the web control model on the
// main thread, with the fallback answers once the model is gone. Only folder listings leave the main
// thread, within the disk bound.

#include "RcloneKit/WebControl/WebControlHost.h"

#include <QPointer>

namespace Ferrow {

class WebControlModel;

class AppWebHost final : public RcloneKit::WebControlHost {
public:
    // How long one listing of this computer's folders may take.
    static constexpr double listingSeconds = 20;
    // The most entries one folder listing holds.
    static constexpr qint64 listingLimit = 500;

    // The model is given once the engine exists; the host never keeps it alive.
    void setModel(WebControlModel* model) { m_model = model; }
    WebControlModel* model() const { return m_model; }

    QCoro::Task<RcloneKit::WebSnapshot> snapshot() override;
    QCoro::Task<std::optional<QString>> refusal(RcloneKit::WebAction action) override;
    QCoro::Task<qint64> webUploadsWaiting() override;
    QCoro::Task<bool> perform(RcloneKit::WebAction action) override;
    QCoro::Task<bool> browsingAllowed() override;
    QCoro::Task<RcloneKit::WebListing> list(RcloneKit::WebBrowseTarget target) override;

    // What the page is told when nobody answers for this computer.
    static QString offWords();
    // The listing given while browsing is not allowed.
    static RcloneKit::WebListing refusedListing();

private:
    QPointer<WebControlModel> m_model;
};

} // namespace Ferrow
