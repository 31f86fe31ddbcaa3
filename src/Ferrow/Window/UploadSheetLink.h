#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Uploads/UploadSheetHost.h"

#include <QWidget>

namespace Ferrow {

class AppModel;
class BrowserModel;
class SheetFrame;

// The upload sheet of a panel over the root model and that panel's model: the remotes and their
// sign-in marks, the daily meters, the desktop's dialogs opening at the upload folder, and the
// panel's send and close.
class PanelUploadSheet final : public UploadSheetHost {
public:
    PanelUploadSheet(AppModel& app, BrowserModel& browser);

    // The sheet of a draft in its frame over `window`; the frame owns what links it to the models.
    static SheetFrame* present(const ViewEnv& env, AppModel& app, BrowserModel& browser,
                               const UploadLaterDraft& draft, QWidget* window);

    std::optional<qint64> dailyLimit(const QString& type) const override;
    std::optional<RcloneKit::AccountIdentity> accountIdentity(const RcloneKit::Remote& remote) const override;
    std::optional<RcloneKit::MeterFigures> meterFigures(const QString& account, qint64 cap,
                                                        const QDateTime& at) const override;
    int driveDailyLimitGB() const override;
    QDateTime now() const override;
    QList<RcloneKit::Remote> remotes() const override;
    QStringList remotesWithSharedWithMe() const override;
    std::optional<RcloneKit::AccountFailure> accountProblem(const RcloneKit::Remote& remote) const override;
    std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>& items,
                                        const RcloneKit::RemoteLocation& into) const override;
    void signInAgain(const QString& remote) override;
    QList<RcloneKit::LocalItem> choose(Pick pick) override;
    void send(const UploadLaterDraft& draft, const RcloneKit::RemoteLocation& place) override;
    void close() override;

private:
    AppModel& m_app;
    BrowserModel& m_browser;
};

} // namespace Ferrow
