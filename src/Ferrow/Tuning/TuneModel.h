#pragma once

#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Tuning/TuneHost.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteLocation.h"
#include "RcloneKit/Tuning/SpeedPlan.h"
#include "RcloneKit/Tuning/Tuner.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// The application side of the speed test: which places are tested and in which order, one pass per
// speed key through the runner, the progress the views show, the record or failure sentence each pass
// leaves, and the journal. Besides the test, the one-time carry of the typed files-at-once value and
// the files-at-once menu of a remote. Lives on the main thread; `changed` fires only on a real change.
class TuneModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TuneModel)

public:
    struct State {
        enum class Kind { idle, running, done };
        Kind kind = Kind::idle;
        // The newest progress of the current pass, while running.
        RcloneKit::TuneProgress progress;

        static State idle() { return {}; }
        static State running(RcloneKit::TuneProgress p) { return {Kind::running, std::move(p)}; }
        static State done() { return {Kind::done, {}}; }
        bool isRunning() const { return kind == Kind::running; }
        bool operator==(const State&) const = default;
    };

    // One planned pass.
    struct Pass {
        QString key;
        RcloneKit::SpeedPlace place;
        RcloneKit::TuneBackend backend = RcloneKit::TuneBackend::other;
        bool operator==(const Pass&) const = default;
    };

    // What the runner gets for one pass.
    struct PassJob {
        RcloneKit::RcloneService service;
        RcloneKit::RemoteLocation location;
        RcloneKit::TuneBackend backend = RcloneKit::TuneBackend::other;
        // The most bytes the pass may send.
        qint64 limit = 0;
    };

    // One line of the speed list.
    struct Row {
        // The speed key.
        QString id;
        QString title;
        int filesAtOnce = 1;
        std::optional<int> mbps;
        std::optional<QString> failure;
        QString tip;
        // "Not tested", or the number with the user's grouping and " Mbps".
        QString speedWords() const;
        bool operator==(const Row&) const = default;
    };

    struct PinMenu {
        // What the remote's plan would use without a pin.
        int automatic = 4;
        // What a user may pin for the remote's kind, in order.
        QList<int> choices;
        std::optional<int> pinned;
        bool operator==(const PinMenu&) const = default;
    };

    // What a finished stage of the running view shows.
    struct StageResult {
        QString words;
        std::optional<double> rate;
        bool operator==(const StageResult&) const = default;
    };

    using Progress = std::function<void(const RcloneKit::TuneProgress&)>;
    // Runs one pass and returns what it measured, or throws (TuneError, CancellationError). The progress
    // callback may be called on any thread; the token is cancelled when the test is.
    using Runner =
        std::function<QCoro::Task<RcloneKit::TuneOutcome>(PassJob, Progress, RcloneKit::CancelToken)>;

    explicit TuneModel(TuneHost& host, QObject* parent = nullptr);
    ~TuneModel() override;

    // The production runner: sweeps old test folders in the place, then one `Tuner` pass with the
    // system's temporary folder as its scratch folder. Tests give smaller files and a lower top step.
    static Runner realRunner(RcloneKit::TuneSizes sizes = RcloneKit::TuneSizes::standard(),
                             int topStep = std::numeric_limits<int>::max());
    void setRunner(Runner runner) { m_runner = std::move(runner); }

    TuneHost& host() const { return m_host; }
    const State& state() const { return m_state; }
    const QString& remoteName() const { return m_remoteName; }
    RcloneKit::TuneBackend backend() const { return m_backend; }
    int passNumber() const { return m_passNumber; }
    int passCount() const { return m_passCount; }
    const QHash<QString, QString>& failures() const { return m_failures; }
    // The newest outcome the current pass reported.
    const std::optional<RcloneKit::TuneOutcome>& latest() const { return m_latest; }

    // Starts a test unless one runs or `whyNot` gives a reason.
    void start();
    // Stops the running test; its files are deleted and the kinds already tested keep their records.
    void cancel();

    // The passes a test would run now: the open place first, then the stored records by key.
    static QList<Pass> passes(const TuneHost& host);
    // Why a test cannot start now; none when it can.
    std::optional<QString> whyNot() const;
    QList<Row> rows() const;
    QString runningTitle() const;
    QString runningWords() const;

    static QString words(const std::exception_ptr& error);
    static QString words(const RcloneKit::TunePhase& phase);
    static StageResult result(int stage, const RcloneKit::TuneOutcome& outcome);
    static QString cause(const std::exception_ptr& error);
    // The error says the tested folder cannot be written, so its place is forgotten.
    static bool folderRefused(const std::exception_ptr& error);
    static QString tip(const std::optional<RcloneKit::SpeedRecord>& record,
                       const std::optional<QString>& failure);

    // After every load of the remotes: carries the files at once typed in earlier versions into speed
    // records, once.
    static void carryOnce(AppSettings& settings, const QList<RcloneKit::Remote>& remotes);
    // The automatic number ignores every pin, the remote's own included.
    static PinMenu pinMenu(const AppSettings& settings, const RcloneKit::Remote& remote, qint64 memoryBudget);

    // For pictures only: sample records, a failure and a state by name ("running", "running-down", or
    // done); runs nothing.
    void showSample(const QString& name);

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
    struct Reported;

    QCoro::Task<void> run(QList<Pass> passes, qint64 limit, RcloneKit::CancelToken token);
    void begin(const Pass& pass, int number);
    void take(const RcloneKit::TuneProgress& progress);
    void finish(const Pass& pass, const RcloneKit::TuneOutcome& outcome);
    bool stop(const Pass& pass, const std::exception_ptr& error, const RcloneKit::TuneOutcome& moved,
              bool cancelled);
    static void journalPass(const RcloneKit::TuneOutcome& outcome,
                            const std::optional<RcloneKit::SpeedRecord>& wrote, const QString& state,
                            const std::optional<RcloneKit::SpeedRecord>& from);
    void storeRecords(const RcloneKit::SpeedRecords& records);

    TuneHost& m_host;
    State m_state;
    QString m_remoteName;
    RcloneKit::TuneBackend m_backend = RcloneKit::TuneBackend::other;
    int m_passNumber = 0;
    int m_passCount = 0;
    QHash<QString, QString> m_failures;
    Runner m_runner;
    std::optional<RcloneKit::CancelToken> m_token;
    std::optional<RcloneKit::TuneOutcome> m_latest;
};

} // namespace Ferrow
