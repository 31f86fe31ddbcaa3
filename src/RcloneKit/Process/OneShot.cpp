/*
 * Runs one child process and reports its end through a single completion. Starting, failing and
 * finishing arrive as QProcess signals, and both ways of ending go through one delivery step that
 * ignores a second call. Output is collected at the end, or streamed to a callback from an
 * in-memory file that a timer polls, with a pipe as the fallback. A cancel and a time limit share
 * the same staged stop, which only sends signals: the result still waits for the child to finish.
 */
#include "RcloneKit/Process/OneShot.h"

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/TaskOwner.h"
#include "RcloneKit/Process/ChildSetup.h"
#include "RcloneKit/Process/ProcessStartError.h"

#include <QProcess>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RcloneKit {

// A drain at shutdown must outlast the stop of a cancelled child, or the work awaiting it is never
// resumed.
static_assert(OneShotTimings{}.interruptGrace + OneShotTimings{}.killAfterTerminate +
                  std::chrono::seconds(2) <=
              TaskOwner::kDrainLimit);

namespace {

// How often a child's output file is looked at while it runs.
constexpr auto kOutputLook = std::chrono::milliseconds(5);

} // namespace

OneShot::OneShot(QObject* parent) : QObject(parent) {}

OneShot::~OneShot()
{
    closeOutputFile();
    m_done.cancel();
    if (m_process) {
        // Disconnected first, so that no signal of the abandoned process runs a handler on an
        // object being destroyed.
        m_process->disconnect(this);
        ChildSetup::abandon(m_process);
    }
}

qint64 OneShot::processId() const
{
    return m_process ? m_process->processId() : 0;
}

void OneShot::start(const ProcessSpec& spec, Completion completion)
{
    m_completion = std::move(completion);
    m_timings = spec.timings;
    // A cancel that came first launches nothing: the completion runs inside this call, with the
    // error.
    if (m_cancelled) {
        deliver({}, std::make_exception_ptr(CancellationError()));
        return;
    }
    m_process = new QProcess(this);
    m_onOutput = spec.onOutput;
    // When the file cannot be made this stays -1, and output is streamed through QProcess's pipe
    // instead.
    if (m_onOutput)
        m_outputFile = ::memfd_create("output", MFD_CLOEXEC);
    ChildSetup::prepare(*m_process, spec.environment, m_outputFile);
    m_process->setProgram(spec.executable);
    m_process->setArguments(spec.arguments);
    if (!spec.input)
        m_process->setStandardInputFile(QProcess::nullDevice());
    if (m_outputFile >= 0) {
        // The child's output goes to the file; QProcess keeps no pipe for it.
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_outputPoll = new QTimer(this);
        m_outputPoll->setInterval(kOutputLook);
        connect(m_outputPoll, &QTimer::timeout, this, &OneShot::readOutputFile);
        m_outputPoll->start();
    } else if (m_onOutput) {
        connect(m_process, &QProcess::readyReadStandardOutput, this,
                [this] { m_onOutput(m_process->readAllStandardOutput()); });
    }

    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors, such as a crash, are left to the finished handler, which still has output
        // to gather. A child that failed to start never emits finished, so this is the one place
        // that reports it.
        if (error == QProcess::FailedToStart)
            deliver({}, std::make_exception_ptr(ProcessStartError(m_process->errorString())));
    });
    connect(m_process, &QProcess::started, this, [this, input = spec.input] {
        // Kept because QProcess no longer reports the id once the child has ended, and the
        // finished handler needs it to kill leftovers.
        m_pid = m_process->processId();
        // A cancel that came while the child was being launched.
        if (m_cancelled && !m_letFinish)
            ChildSetup::interrupt(*m_process);
        if (input) {
            // A child that closes its input early makes this write fail quietly (SIGPIPE is ignored).
            m_process->write(*input);
            m_process->closeWriteChannel();
        }
    });
    connect(m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus how) {
        if (m_cancelled || m_timedOut)
            ChildSetup::killLeftovers(m_pid);
        ProcessResult result;
        if (how == QProcess::CrashExit) {
            // After a crash QProcess gives the signal number as the exit code: 15 becomes status
            // -1, signal 15. A code of 0 names no signal and is recorded as SIGKILL.
            const ProcessEnd end = ProcessEnd::killedBy(code > 0 ? code : SIGKILL);
            result.status = end.status;
            result.signal = end.signal;
        } else {
            result.status = code;
        }
        if (m_outputFile >= 0) {
            // A last look before closing: the child may have written since the timer last fired,
            // and those bytes must reach the callback ahead of the completion.
            readOutputFile();
            closeOutputFile();
        } else if (m_onOutput) {
            const QByteArray rest = m_process->readAllStandardOutput();
            if (!rest.isEmpty())
                m_onOutput(rest);
        } else {
            result.standardOutput = m_process->readAllStandardOutput();
        }
        result.standardError = m_process->readAllStandardError();
        result.timedOut = m_timedOut;
        result.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - m_started);
        deliver(std::move(result), nullptr);
    });

    m_started = std::chrono::steady_clock::now();
    m_process->start(QIODevice::ReadWrite);
    if (spec.timeLimit) {
        std::shared_ptr<ContinuousClock> clock = spec.clock ? spec.clock : std::make_shared<BootClock>();
        watchLimit(this, std::move(clock), *spec.timeLimit, m_done);
    }
}

QCoro::Task<> OneShot::watchLimit(QPointer<OneShot> self, std::shared_ptr<ContinuousClock> clock,
                                  std::chrono::milliseconds limit, CancelToken done)
{
    const bool reached = co_await clock->sleepFor(limit, done);
    // The wait can outlast the run's object. The coroutine is static and holds a QPointer, which
    // is null by then, so no destroyed object is touched.
    if (reached && self)
        self->limitReached();
}

void OneShot::limitReached()
{
    // A child that has already ended keeps its own result and is not marked as timed out.
    if (m_finished || !m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_timedOut = true;
    stopInStages(false);
}

void OneShot::cancel(bool letFinish)
{
    m_cancelled = true;
    m_letFinish = letFinish;
    // Before start there is no process, so only the flags are set and start acts on them.
    if (m_process && !m_finished)
        stopInStages(letFinish);
}

void OneShot::stopInStages(bool letFinish)
{
    if (!letFinish)
        ChildSetup::interrupt(*m_process);
    // With the default timings, a stop sends SIGINT at once, SIGTERM at 3 s and SIGKILL at 5 s;
    // one that lets the child finish sends SIGTERM at 60 s and SIGKILL at 62 s. Each stage checks
    // again that the child still runs, and the timers lapse with this object.
    const auto grace = letFinish ? m_timings.finishGrace : m_timings.interruptGrace;
    QTimer::singleShot(grace, this, [this] {
        if (m_finished || !m_process || m_process->state() == QProcess::NotRunning)
            return;
        ChildSetup::signalGroup(*m_process, SIGTERM);
        // QProcess still holds the child's pid (it has not reaped it), so this kill cannot reach a
        // recycled process.
        QTimer::singleShot(m_timings.killAfterTerminate, this, [this] {
            if (!m_finished && m_process && m_process->state() != QProcess::NotRunning)
                ChildSetup::signalGroup(*m_process, SIGKILL);
        });
    });
}

void OneShot::readOutputFile()
{
    if (m_outputFile < 0)
        return;
    struct stat facts {};
    if (::fstat(m_outputFile, &facts) != 0 || facts.st_size <= m_outputRead)
        return;
    QByteArray bytes(qsizetype(facts.st_size - m_outputRead), Qt::Uninitialized);
    qsizetype got = 0;
    // pread may return less than asked, hence the loop. It takes its own offset and leaves the
    // file position alone, which duplicates of the descriptor share.
    while (got < bytes.size()) {
        const ssize_t n =
            ::pread(m_outputFile, bytes.data() + got, size_t(bytes.size() - got), m_outputRead + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    // The buffer was sized uninitialized, so whatever a failed or short read did not fill must be
    // cut off.
    bytes.truncate(got);
    if (bytes.isEmpty())
        return;
    // The pages already read give their memory back; the file keeps its length, so the child's
    // writes go on at its end.
    const qint64 before = m_outputRead;
    m_outputRead += got;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    // Both ends round down to whole pages, so a page read only in part is kept until a later look
    // completes it. With 4096-byte pages, going from 5000 to 9000 frees bytes 4096 to 8191.
    const qint64 from = before / page * page;
    const qint64 to = m_outputRead / page * page;
    if (to > from)
        ::fallocate(m_outputFile, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, to - from);
    m_onOutput(std::move(bytes));
}

void OneShot::closeOutputFile()
{
    if (m_outputPoll) {
        m_outputPoll->stop();
        m_outputPoll->deleteLater();
        m_outputPoll = nullptr;
    }
    if (m_outputFile >= 0) {
        ::close(m_outputFile);
        m_outputFile = -1;
    }
}

void OneShot::deliver(ProcessResult result, std::exception_ptr error)
{
    if (m_finished)
        return;
    // Set before the completion runs, so that a cancel or a second delivery made from inside it
    // does nothing.
    m_finished = true;
    closeOutputFile();
    m_done.cancel();
    if (auto completion = std::move(m_completion))
        completion(std::move(result), error);
}

} // namespace RcloneKit
