#pragma once

#include "Ferrow/GoogleClient/ClientSwitchHost.h"
#include "RcloneKit/Accounts/AccountDetector.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Setup/GoogleClient.h"
#include "RcloneKit/Setup/RemoteSetupFailure.h"
#include "RcloneKit/Setup/SignInRun.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// One run that moves the user's Google Drive remotes onto their own Google client, one remote at a
// time, and the model of the sheet that shows it. Before a remote is touched a backup copy of it is
// made in rclone's configuration and recorded in the settings; rclone then signs the remote in again
// through the client, Google is asked which account signed in, and the switch is kept (the copy
// deleted) or the remote is given back its copy. A run cut off by the end of the process is put back
// by the root model's launch recovery from the same record. Lives on the main thread and is held by
// a shared pointer: a run holds its model until it ends. `changed` tells the views that the rows, the
// sign-in link, whether a run goes or the lasting skips may be different.
class ClientSwitchModel final : public QObject, public std::enable_shared_from_this<ClientSwitchModel> {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientSwitchModel)

public:
    // Where one row stands.
    struct ItemState {
        enum class Case {
            // To be switched, in this run or the next.
            waiting,
            // rclone's sign-in with the own client is going (Google's page in the browser).
            signingIn,
            // Google is asked which account signed in.
            checking,
            // The remote now signs in through the own client.
            done,
            // The switch failed for `failure`; the remote was given back its copy.
            putBack,
            // The remote was not switched; `sentence` says why.
            skipped,
        };
        Case is = Case::waiting;
        std::optional<RcloneKit::RemoteSetupFailure> failure;
        QString sentence;

        static ItemState waiting() { return {}; }
        static ItemState signingIn() { return {Case::signingIn, std::nullopt, {}}; }
        static ItemState checking() { return {Case::checking, std::nullopt, {}}; }
        static ItemState done() { return {Case::done, std::nullopt, {}}; }
        static ItemState putBack(RcloneKit::RemoteSetupFailure because)
        {
            return {Case::putBack, std::move(because), {}};
        }
        static ItemState skipped(QString sentence)
        {
            return {Case::skipped, std::nullopt, std::move(sentence)};
        }
        // What the row says: the skip's sentence, the put-back's reason; empty for the other states.
        QString words() const { return failure ? failure->words() : sentence; }
        bool operator==(const ItemState&) const = default;
    };

    // One row per remote.
    struct Item {
        QString name;
        // The address the remote was last seen to sign in as; none when no account is recorded.
        std::optional<QString> expect;
        ItemState state;
        bool operator==(const Item&) const = default;
    };

    // Why a run may not start now: the sentence shown and the journal's word.
    struct Refusal {
        QString words;
        QString word;
        bool operator==(const Refusal&) const = default;
    };

    struct Counts {
        int done = 0;
        int putBack = 0;
        int skipped = 0;
        bool operator==(const Counts&) const = default;
    };

    // Replacements of rclone's and Google's side for tests; none in the application.
    using MakeSignIn = std::function<QCoro::Task<std::unique_ptr<RcloneKit::SignInRun>>(
        RcloneKit::RcloneService, QString, RcloneKit::GoogleClient)>;
    using MakeCopy = std::function<QCoro::Task<void>(RcloneKit::RcloneService, QString, QString)>;
    using RemoveCopy = std::function<QCoro::Task<void>(RcloneKit::RcloneService, QString)>;
    using Check = std::function<QCoro::Task<RcloneKit::Detection>(RcloneKit::Remote)>;

    // Every model is held by a shared pointer: a run keeps it alive until it ends.
    static std::shared_ptr<ClientSwitchModel> make(ClientSwitchHost& app, RcloneKit::GoogleClient client);
    ~ClientSwitchModel() override;

    // The remotes of `app` a run would switch, in the order of its remote list: Drive remotes on
    // rclone's client or another one, and those on the own client whose sign-in was found signed out
    // or refused; never a backup copy.
    static QList<RcloneKit::Remote> candidates(const ClientSwitchHost& app);
    // The reasons in Google's refusal that mean the Drive API is off in the user's project.
    static const QSet<QString>& driveAPIOffCodes();
    // Six letters a to z from the system's secure source.
    static QString randomLetters();

    const RcloneKit::GoogleClient& client() const { return m_client; }
    const QList<Item>& items() const { return m_items; }
    // rclone's sign-in page for the remote signing in now.
    const std::optional<QUrl>& link() const { return m_link; }
    bool isRunning() const { return m_isRunning; }
    // Rows skipped for a reason trying again cannot change; Try again leaves them alone.
    const QSet<QString>& lastingSkips() const { return m_lastingSkips; }
    // None when a run may start now.
    std::optional<Refusal> refusal() const;
    Counts counts() const;
    // Whether Try again would take this row.
    bool canTryAgain(const QString& name) const;

    // Starts a run over the waiting rows (after bringing them in line with the candidates), or
    // journals why it cannot.
    void start();
    // Puts a put-back row, or a row skipped for a reason that may pass, back in line.
    void tryAgain(const QString& name);
    // Cancels the remote being switched now; the run goes on with the next one.
    void cancelCurrent();
    // Ends the run after the remote being switched now, which is cancelled; the rows still in line
    // stay waiting for a later Start. The sheet's Stop, and its closing while a run goes.
    void stop();
    // Opens the sign-in page again in the default browser.
    void openSignInPage();
    // Fills the model for a picture without running anything.
    void showSample(QList<Item> items, std::optional<QUrl> link, QSet<QString> lasting);

    // The longest wait for one sign-in.
    std::chrono::milliseconds signInLimit = RcloneKit::SignInLimit::browser;
    MakeSignIn makeSignIn;
    MakeCopy makeCopy;
    RemoveCopy removeCopy;
    Check check;
    // The six letters of each backup copy's name.
    std::function<QString()> letters = &ClientSwitchModel::randomLetters;
    // Hears each step of a remote's switch as it is reached: "recorded", "copied", "signing_in" (the
    // link is known), "signed_in", and while putting back "aside" and "renamed". Nothing in the
    // application listens; the test that ends a switching process at each step does.
    std::function<void(const QString&)> reached;

signals:
    void changed();

private:
    enum class Outcome { switched, next, stop };

    ClientSwitchModel(ClientSwitchHost& app, RcloneKit::GoogleClient client);

    void refreshWaiting();
    void begin(const QStringList& names);
    static QCoro::Task<void> runAll(std::shared_ptr<ClientSwitchModel> self);
    QCoro::Task<Outcome> switchOne(Item item);
    QCoro::Task<Outcome> failedCopy(QString name, QString copy, RcloneKit::RemoteSetupFailure failure,
                                    QStringList before, RcloneKit::RcloneService service);
    QCoro::Task<std::optional<RcloneKit::RemoteSetupFailure>> signIn(QString name,
                                                                     RcloneKit::RcloneService service);
    QCoro::Task<RcloneKit::Detection> ask(RcloneKit::Remote remote);
    QCoro::Task<Outcome> keep(QString name, QString copy, RcloneKit::RcloneService service);
    QCoro::Task<Outcome> putBack(QString name, QString copy, RcloneKit::RcloneService service,
                                 RcloneKit::RemoteSetupFailure because, bool stopRun);
    Outcome putBackFailed(const QString& name, const QString& copy, const RcloneKit::RemoteSetupFailure& why);
    QCoro::Task<bool> dropCopy(QString copy, QString of, RcloneKit::RcloneService service, int attempt);
    Outcome skip(const QString& name, const QString& sentence, const QString& why, bool lasting,
                 Outcome outcome);
    // A name for a copy that nothing listed, recorded or left over holds; none after ten tries.
    std::optional<QString> freeCopyName(const QStringList& listed) const;
    void addLeftover(const QString& copy, const QString& remote);
    void dropLeftover(const QString& copy);
    void set(const QString& name, ItemState state);
    void setLink(std::optional<QUrl> link);
    void setRunning(bool running);
    void note(const QString& name, const QString& state, const std::optional<QString>& why) const;
    bool interrupted() const { return m_cancelled || m_stopping; }
    void reach(const QString& step) const
    {
        if (reached)
            reached(step);
    }

    ClientSwitchHost& m_app;
    RcloneKit::GoogleClient m_client;
    QList<Item> m_items;
    std::optional<QUrl> m_link;
    bool m_isRunning = false;
    QSet<QString> m_lastingSkips;
    QStringList m_queue;
    // The sign-in going now; stopped by a cancel.
    RcloneKit::SignInRun* m_run = nullptr;
    // The account check going now; cancelled by a cancel.
    std::optional<RcloneKit::CancelToken> m_asking;
    QSet<QString> m_recheck;
    // Copies this run could not delete yet, with the remote each belongs to.
    QList<std::pair<QString, QString>> m_leftovers;
    bool m_cancelled = false;
    bool m_stopping = false;
};

} // namespace Ferrow
