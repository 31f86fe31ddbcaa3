#pragma once

#include "Ferrow/Browser/BrowserDrafts.h"
#include "Ferrow/Compare/CompareHost.h"
#include "Ferrow/Compare/TrashGuard.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Compare/CompareResult.h"
#include "RcloneKit/Remotes/RemoteLocation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <variant>

namespace Ferrow {

// The state behind one compare sheet: the two folders the user compares, one comparison at a time with
// its progress, its result and report, and the guarded move of a proven folder to the Trash. Lives on
// the main thread; `changed` tells the sheet that something it shows may differ. A running comparison
// belongs to the host, so a sheet that goes away never leaves it without its end.
class CompareModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompareModel)

public:
    struct Setup {
        bool operator==(const Setup&) const = default;
    };
    struct Running {
        RcloneKit::CompareProgress progress;
        bool operator==(const Running&) const = default;
    };
    struct Done {
        RcloneKit::CompareResult result;
        bool operator==(const Done&) const = default;
    };
    struct Failed {
        QString sentence;
        bool operator==(const Failed&) const = default;
    };
    struct Trashed {
        bool operator==(const Trashed&) const = default;
    };
    using Stage = std::variant<Setup, Running, Done, Failed, Trashed>;

    // Moves a folder to the Trash, only while its path still leads to the pinned folder: none when it
    // went, else the sentence of why it did not.
    using Mover =
        std::function<QCoro::Task<std::optional<QString>>(QString folder, RcloneKit::FolderPin pin)>;

    // What the move to the Trash reads of the system; tests give their own.
    struct TrashTools {
        Mover moveToTrash;
        QString home;
        TrashGuard::MountLookup isMountPoint;

        // The freedesktop Trash (the pin looked at again just before the move), the user's home
        // folder and the system's mounts.
        static TrashTools standard();
    };

    CompareModel(CompareHost& app, const CompareDraft& draft, Stage stage = Setup{},
                 std::optional<QString> reportPath = std::nullopt, TrashTools tools = TrashTools::standard(),
                 QObject* parent = nullptr);
    ~CompareModel() override;

    CompareHost& app() const { return m_app; }
    const QString& local() const { return m_local; }
    void setLocal(const QString& local);
    const QString& remote() const { return m_remote; }
    void setRemote(const QString& remote);
    const Stage& stage() const { return m_stage; }
    template <typename T> const T* stageAs() const { return std::get_if<T>(&m_stage); }
    const std::optional<QString>& reportPath() const { return m_reportPath; }
    bool asking() const { return m_asking; }
    void setAsking(bool asking);
    const std::optional<QString>& trashProblem() const { return m_trashProblem; }
    void setTrashProblem(const std::optional<QString>& problem);
    bool stale() const { return m_stale; }
    bool trashing() const { return m_trashing; }
    bool hasRunner() const { return m_runner.has_value(); }

    // The remote folder the text names, or none when it names no known remote.
    std::optional<RcloneKit::RemoteLocation> destination() const;
    bool canStart() const;
    QString whyNotStart() const;
    // Starts a comparison; returns at once.
    void start();
    // Stops the running comparison and forgets it (the sheet's Stop and its disappearance). Its end
    // comes when rclone has stopped: the stage then returns to setup.
    void stopRunner();
    // Back to setup after a run; nothing while one runs.
    void again();

    bool canTrash() const;
    QString whyNotTrash() const;
    // One move attempt, only while the user is being asked; the outcome arrives in the fields.
    void trash();

signals:
    void changed();

private:
    template <typename T> void update(T& field, T value)
    {
        if (field == value)
            return;
        field = std::move(value);
        emit changed();
    }
    void setStage(Stage stage);

    static QCoro::Task<void> run(QPointer<CompareModel> model, CompareHost& app,
                                 RcloneKit::RcloneService service, QString folder,
                                 RcloneKit::RemoteLocation destination, QDateTime started, quint64 runId,
                                 TrashTools tools, RcloneKit::CancelToken token);
    static QCoro::Task<void> tryTrash(QPointer<CompareModel> model, RcloneKit::CompareResult result,
                                      TrashTools tools);

    CompareHost& m_app;
    QString m_local;
    QString m_remote;
    Stage m_stage;
    std::optional<QString> m_reportPath;
    bool m_asking = false;
    std::optional<QString> m_trashProblem;
    bool m_stale = false;
    bool m_trashing = false;
    std::optional<RcloneKit::CancelToken> m_runner;
    QDateTime m_started;
    TrashTools m_tools;
    // The guard's answer for the folder of the result on show, found off the main thread.
    bool m_tooBig = true;
    quint64 m_runId = 0;
};

} // namespace Ferrow
