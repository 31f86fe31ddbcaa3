#pragma once

#include "Ferrow/Brand/AccountAvatar.h"
#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Brand/ServiceMark.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Rack/RackPieces.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Remotes/RackPlan.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Transfer/MeterFigures.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace Ferrow {

class SidebarHost;

// What one account's page shows at one moment, worked out from the models alone: who it is, what
// was moved for it in the last 24 hours, and its remotes in the order the list shows them.
struct AccountStatusLook {
    struct Row {
        RcloneKit::Remote remote;
        std::optional<QString> provider;
        std::optional<QString> vendor;
        QString label;
        QString kind;
        // The words of an expired sign-in.
        std::optional<QString> warning;
        LampState lamp = LampState::dark;
        QString tip;
        QString spoken;
        bool operator==(const Row&) const = default;
    };

    QString title;
    // The sidebar unit of the account was found.
    bool found = false;
    std::optional<AvatarSpec> avatar;
    std::optional<ServiceMark::Remote> badge;
    std::optional<QString> service;
    // The meter's figures, or else the sentence in its place.
    std::optional<RcloneKit::MeterFigures> figures;
    QString transferText;
    QList<Row> rows;
    // When the meter shows: the time its words are for.
    QDateTime meterNow;
    bool operator==(const AccountStatusLook&) const = default;

    static AccountStatusLook of(const SidebarHost& host, const BrowserModel::StatusAccount& account,
                                const QDateTime& now);
    // The first rack unit whose account key is `id`.
    static std::optional<RcloneKit::RackUnit> unitOf(const QList<RcloneKit::RackUnit>& units,
                                                     const QString& id);
};

// One remote of an account's page: its logo, list name and kind, the warning of an expired sign-in
// and its lamp. A press opens the remote in the panel, which closes the page.
class StatusRemoteRow final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusRemoteRow)

public:
    StatusRemoteRow(const ViewEnv& env, AccountStatusLook::Row row, QWidget* parent = nullptr);
    const AccountStatusLook::Row& row() const { return m_row; }
    std::optional<TipText> tip() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AccountStatusLook::Row m_row;
    QWidget* m_kind = nullptr;
};

// An account's page in the remote panel, in place of a folder: a header with the avatar, the name and
// the service, what Ferrow moved for the account in the last 24 hours, and its remotes. It reads the
// models whenever they change and every 30 seconds, and builds anew only what shows differently.
class AccountStatusView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountStatusView)

public:
    static constexpr int kRedrawSeconds = 30;

    AccountStatusView(const ViewEnv& env, SidebarHost& host, BrowserModel& browser,
                      QWidget* parent = nullptr);
    ~AccountStatusView() override;

    // Opens the feedback form for the account (its id and unit) from the avatar; none leaves the avatar
    // a picture.
    void setFeedback(std::function<void(const QString&, const std::optional<RcloneKit::RackUnit>&)> open);
    // Reads the models again.
    void refresh();
    const std::optional<AccountStatusLook>& look() const { return m_look; }
    QList<StatusRemoteRow*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build(const AccountStatusLook& look);
    QWidget* header(const AccountStatusLook& look);
    QWidget* content(const AccountStatusLook& look);
    QCoro::Task<void> redrawLoop();

    ViewEnv m_env;
    SidebarHost& m_host;
    BrowserModel& m_browser;
    std::function<void(const QString&, const std::optional<RcloneKit::RackUnit>&)> m_feedback;
    std::optional<AccountStatusLook> m_look;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_shown = nullptr;
    bool m_looping = false;
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
