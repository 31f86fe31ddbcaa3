#pragma once

#include "Ferrow/Brand/AccountAvatar.h"
#include "RcloneKit/Accounts/AccountPictureFetcher.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Cloud/CornerSession.h"
#include "RcloneKit/Cloud/GoogleLoopback.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace Ferrow {

// The account corner of the top bar: who is signed in with Google at the cloud project, the sign-in
// through the browser and the sign-out, and the account's picture, kept in one small file so the next
// launch shows it without a download. Signing the corner in or out changes nothing else: uploads, the
// log and web control keep their own identities. Lives on the main thread for the whole process;
// the views only read it and call its operations.
class CornerModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CornerModel)

public:
    // Signed out, waiting for the browser, or signed in as one identity.
    struct Phase {
        enum class Kind { signedOut, waiting, signedIn };
        Kind kind = Kind::signedOut;
        // Only while signed in.
        std::optional<RcloneKit::CornerIdentity> identity;

        static Phase signedOut() { return {}; }
        static Phase waiting() { return {Kind::waiting, std::nullopt}; }
        static Phase signedIn(RcloneKit::CornerIdentity identity)
        {
            return {Kind::signedIn, std::move(identity)};
        }
        bool isSignedIn() const { return kind == Kind::signedIn; }
        friend bool operator==(const Phase&, const Phase&) = default;
    };

    // What the model runs on. Any part may be missing (a build without the cloud project or without
    // the Google client file): what needs it is then not offered.
    struct Parts {
        // What the parts below lean on and the model keeps alive for them (the secret store, the
        // clock); first, so it goes after them.
        std::vector<std::shared_ptr<void>> keep;
        // Read once, at the restore; not kept.
        std::shared_ptr<RcloneKit::CornerStore> store;
        std::shared_ptr<RcloneKit::CornerSession> session;
        std::shared_ptr<RcloneKit::GoogleLoopback> loopback;
        std::optional<RcloneKit::CornerClient> client;
        // Where the picture of whoever is signed in is kept.
        std::optional<QString> pictureFile;
        std::shared_ptr<RcloneKit::AccountPictureFetcher> fetcher;
    };

    // How a failed or stopped sign-in ends: the sentence under the button (none when it was
    // cancelled) and the journal's "state" word.
    struct Ending {
        std::optional<QString> problem;
        QString word;
        friend bool operator==(const Ending&, const Ending&) = default;
    };

    // The picture's place under the support folder.
    static inline const QString pictureName = QStringLiteral("Corner/picture.png");
    static constexpr double loopbackLimit = RcloneKit::GoogleLoopback::defaultLimit;

    // The production corner: the cloud project of the build, the desktop's secret store, the
    // browser, the Google client file and "<support>/Corner/picture.png". A build without the cloud
    // project or the client offers no sign-in and makes no request.
    static std::unique_ptr<CornerModel> live(const QString& support);

    // Restores the account kept in the store, its picture from the file (else downloaded). The store
    // answers on its own time: a sign-in started before it has answered wins over what it finds.
    explicit CornerModel(Parts parts, QObject* parent = nullptr);
    // A corner that runs nothing, for pictures and for every model not wired for a real launch.
    CornerModel(std::optional<RcloneKit::CornerIdentity> shown, std::optional<QImage> picture,
                QObject* parent = nullptr);
    // Ends a wait for the browser and every task of the model before the parts go.
    ~CornerModel() override;

    const Phase& phase() const { return m_phase; }
    const std::optional<QString>& problem() const { return m_problem; }
    const std::shared_ptr<const QImage>& picture() const { return m_picture; }
    // The store has not answered yet.
    bool restoring() const { return m_restoring; }
    // A Google client, the loopback and the session are all there.
    bool canSignIn() const;
    // The picture; else, signed in, the initial of the name (or of the address when the name is
    // empty); else the person symbol.
    AvatarSpec avatar() const;

    // For the log sending, which signs feedback with the corner's account.
    const std::shared_ptr<RcloneKit::CornerSession>& session() const { return m_parts.session; }
    // The session, holding also what it leans on (its clock, the secret store), so that a holder that
    // outlives the model never reaches through it to something gone; none without a session.
    std::shared_ptr<RcloneKit::CornerSession> lastingSession() const;
    // The views' Cancel ends the wait for the browser here.
    RcloneKit::GoogleLoopback* loopback() const { return m_parts.loopback.get(); }
    const std::optional<QString>& pictureFile() const { return m_parts.pictureFile; }

    // Opens Google in the browser and waits for its answer; a sign-in under way is replaced.
    void signIn();
    // Forgets the account, its picture and its file, and ends a wait for the browser.
    void signOut();

    static Ending endingOf(std::exception_ptr error);

signals:
    void changed();

private:
    void setPhase(Phase phase);
    void setProblem(std::optional<QString> problem);
    void setPicture(std::shared_ptr<const QImage> picture);
    QCoro::Task<void> restore(std::shared_ptr<RcloneKit::CornerStore> store);
    QCoro::Task<void> run(quint64 attempt, RcloneKit::CancelToken cancel);
    void fetchPicture(const RcloneKit::CornerIdentity& identity);
    QCoro::Task<void> fetch(RcloneKit::CornerIdentity identity, QString address);

    Parts m_parts;
    Phase m_phase;
    std::optional<QString> m_problem;
    std::shared_ptr<const QImage> m_picture;
    bool m_restoring = false;
    // The model is going: its tasks end without touching anything.
    bool m_closing = false;
    // Counts the sign-ins and sign-outs, so a task that something newer overtook touches nothing it
    // would undo.
    quint64 m_attempt = 0;
    std::optional<RcloneKit::CancelToken> m_running;
    // Last: its tasks point into everything above and end before it goes.
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
