#pragma once

// The application's side of web control, one for the process on the main thread: it turns the setting
// "webControlOn" into a started or stopped engine (made on first need and kept), mirrors the engine's
// state for the settings page and the journal, keeps the folders the page may upload from, runs the
// hour-long "Allow every file and folder" mode, unlinks this computer and opens the pairing page. It
// also answers the engine's host: the snapshot of this computer (WebControlSnapshot.cpp) and the
// checks and actions of web commands (WebControlActions.cpp).

#include "Ferrow/WebControl/WebFolderChoice.h"
#include "RcloneKit/Async/AsyncMutex.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Cloud/IdentityStore.h"
#include "RcloneKit/Cloud/WebControlConfig.h"
#include "RcloneKit/Net/WireTransport.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Transfer/UploadSpec.h"
#include "RcloneKit/WebControl/WebAction.h"
#include "RcloneKit/WebControl/WebControlEngine.h"
#include "RcloneKit/WebControl/WebControlState.h"
#include "RcloneKit/WebControl/WebControlTiming.h"
#include "RcloneKit/WebControl/WebModels.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace Ferrow {

class AppWebHost;
class UploadTask;
class WebControlApp;

class WebControlModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebControlModel)

public:
    // Why addFolder did not add a folder.
    enum class FolderRefusal { tooWide, alreadyListed, notAFolder };
    // What the settings page shows beside the refused folder.
    static QString words(FolderRefusal refusal);

    struct Clocks {
        // The 30 s watch of the every-file mode sleeps on it, and the engine waits on it.
        std::shared_ptr<RcloneKit::ContinuousClock> continuous;
        // The hour of the every-file mode and every time the page is shown are read on it.
        std::shared_ptr<RcloneKit::WallClock> wall;
    };

    // What the engine is made of; a build without the cloud project has none, and its model never
    // makes an engine.
    struct Parts {
        RcloneKit::WebControlConfig config;
        std::shared_ptr<RcloneKit::WireTransport> transport;
        // Called when the engine is made: the production wiring gives the desktop's keyring.
        std::function<std::shared_ptr<RcloneKit::IdentityStore>()> store;
        RcloneKit::WebControlTiming timing = RcloneKit::WebControlTiming::standard;
        // None gives the kernel's random jitter.
        RcloneKit::WebControlEngine::Jitter jitter;
        // How this computer introduces itself; none reads it from the system (device()).
        std::function<RcloneKit::WebDeviceInfo()> device;
    };

    // `app` outlives the model or is detached first. Makes no engine.
    WebControlModel(WebControlApp* app, std::optional<Parts> parts, Clocks clocks, QObject* parent = nullptr);
    // A model fixed in `state` for pictures; it never has an engine.
    static std::unique_ptr<WebControlModel> sample(RcloneKit::WebControlState state, WebControlApp* app,
                                                   Clocks clocks);
    // Shows `state` in a picture; only a model without an engine takes it.
    void showSample(RcloneKit::WebControlState state);
    // Ends the model's own waits; the engine's loop, when one runs, is cancelled without a goodbye
    // (the quit road says goodbye first).
    ~WebControlModel() override;

    // The root model is going: from now on every read answers as with no root model.
    void detach();
    WebControlApp* app() const { return m_app; }

    const RcloneKit::WebControlState& state() const { return m_state; }
    // Whether this build can reach the cloud project at all; without it the page says so and the
    // switch does nothing.
    bool available() const { return static_cast<bool>(m_parts); }
    // The setting "webControlOn"; false with no root model.
    bool isOn() const;
    bool allFilesOn() const { return m_allFilesOn; }
    // When the page last used the every-file mode, on the wall clock.
    const QDateTime& allFilesLastUse() const { return m_allFilesLastUse; }
    // The page listed a folder or scheduled a browsed item: the hour starts again.
    void noteAllFilesUse();
    RcloneKit::WebControlEngine* engine() const { return m_engine.get(); }
    const Clocks& clocks() const { return m_clocks; }

    // Starts or stops the engine to match "webControlOn".
    void switchChanged();
    // The quit road's goodbye: the every-file mode goes off and, after whatever start, stop or unlinking
    // was asked before, the engine stops (telling the page within its bound). Nothing without an engine.
    QCoro::Task<void> stop();
    // Unlinks this computer from its owner; the engine starts again afterwards when web control is on.
    void forget();
    // The every-file mode on (only while web control is on) or off, the hour counted from `now`.
    void setAllFiles(bool on, const QDateTime& now);
    // Opens the owner's page with the pairing code while one waits; nothing in every other state.
    void openSignIn();
    // How the pairing page is opened; replaceable (tests), the desktop's browser by default.
    std::function<void(const QUrl&)> openLink;

    // The allowed folders, in the order they were added.
    QList<WebFolderChoice> folders() const;
    // None: added.
    std::optional<FolderRefusal> addFolder(const QString& path);
    // Removes every entry equal to `choice`.
    void removeFolder(const WebFolderChoice& choice);

    // This computer's name, Ferrow's version and the system's name and version.
    static RcloneKit::WebDeviceInfo device();
    // The same from given facts: hostnamed's pretty name (none or blank: `hostName`), the text of
    // os-release.
    static RcloneKit::WebDeviceInfo device(const std::optional<QString>& prettyName, const QString& hostName,
                                           const QByteArray& osRelease, const QString& version);
    // A folder never shared or uploaded whole: "/", the top folders of the system and of the disks,
    // and the home folder, compared exactly after "." and ".." are resolved (links are not followed).
    static bool isTooWide(const QString& path);

    // --- the snapshot (WebControlSnapshot.cpp) ---

    RcloneKit::WebSnapshot makeSnapshot(const QDateTime& now) const;
    static RcloneKit::WebSnapshot emptySnapshot();
    static std::optional<RcloneKit::WebTransferInfo> transfer(const RcloneKit::TransferJob& job,
                                                              const QDateTime& now);
    // The texts of a transfer record that come from the job's plan alone, which a job keeps for its
    // whole life.
    struct PlanWords {
        QString id;
        QString name;
        QString from;
        QString to;
    };
    static PlanWords planWords(const RcloneKit::JobPlan& plan);
    static std::optional<RcloneKit::WebTransferInfo> transfer(const RcloneKit::TransferJob& job,
                                                              const QDateTime& now, const PlanWords& words);
    static QString label(const QList<RcloneKit::LocalItem>& items);
    QString place(const RcloneKit::RemoteLocation& location) const;
    std::optional<QString> message(const UploadTask& task, const QDateTime& now) const;

    // --- the checks and actions of web commands (WebControlActions.cpp) ---

    static QString word(const UploadTask& task);
    UploadTask* task(const QString& id) const;
    std::shared_ptr<RcloneKit::TransferJob> job(const QString& id) const;
    std::optional<QString> refusal(const RcloneKit::WebAction& action) const;
    // Whether the task or the job writes onto this computer's own disk: into a remote whose chain
    // ends here, one no longer set up under its name, or a folder of this computer. A download does
    // so by its nature and is the page's to see; anything else that does is neither shown to the
    // page nor acted on from it.
    bool writesHere(const UploadTask& task) const;
    bool writesHere(const RcloneKit::TransferJob& job) const;
    // Each set-up remote's answer by its name, asked once for a look at many tasks and jobs.
    QHash<QString, bool> hereByRemote() const;
    bool writesHere(const UploadTask& task, const QHash<QString, bool>& here) const;
    bool writesHere(const RcloneKit::TransferJob& job, const QHash<QString, bool>& here) const;
    qint64 webUploadsWaiting() const;
    bool perform(const RcloneKit::WebAction& action);
    bool schedule(const RcloneKit::UploadSpec& spec, qint64 delaySeconds);

signals:
    void stateChanged();
    void allFilesOnChanged();

private:
    void setState(RcloneKit::WebControlState state);
    RcloneKit::WebControlEngine* ensureEngine();
    QCoro::Task<void> listen();
    QCoro::Task<void> watchAllFiles(RcloneKit::CancelToken token);
    QCoro::Task<void> run(bool start);
    QCoro::Task<void> runForget(bool startAgain);

    RcloneKit::WebControlState m_state;
    WebControlApp* m_app = nullptr;
    // Each job's plan words, made when the job first shows: a queue of thousands of jobs is published
    // every 2 s, and most of a record's cost is these texts.
    mutable QHash<QUuid, PlanWords> m_planWords;
    std::optional<Parts> m_parts;
    Clocks m_clocks;
    bool m_allFilesOn = false;
    QDateTime m_allFilesLastUse;
    std::optional<RcloneKit::CancelToken> m_allFilesWatch;
    // Before the engine, which holds it.
    std::unique_ptr<AppWebHost> m_host;
    std::unique_ptr<RcloneKit::WebControlEngine> m_engine;
    // Starts, stops and forgets reach the engine in the order they were asked for.
    RcloneKit::AsyncMutex m_order;
    // Last, so its tasks end before anything they read goes.
    RcloneKit::TaskOwner m_tasks;
};

} // namespace Ferrow
