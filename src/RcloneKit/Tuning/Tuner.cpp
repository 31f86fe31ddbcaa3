/*
 * Runs one speed test pass against a remote and clears away what it created. The run method makes
 * a fresh id, names a local scratch folder and a remote test folder after it, writes a test piece,
 * hands the measuring to measureAll, and then cleans both places whether that succeeded or threw.
 * Remote deletion goes through purge, which refuses a path whose last component is not a test
 * folder name; sweepLeftovers uses it for folders of earlier passes. Other methods filter the
 * user's flags and environment so that they cannot distort a try, and put errors into words.
 */
#include "RcloneKit/Tuning/Tuner.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Listing/ListingCommands.h"
#include "RcloneKit/Process/ProcessRunner.h"
#include "RcloneKit/Process/ProcessStartError.h"
#include "RcloneKit/Tuning/TuneFiles.h"
#include "RcloneKit/Util/DiskFacts.h"

#include <QDir>
#include <QUuid>
#include <mutex>

namespace RcloneKit {

namespace {

// The scratch volume must hold this much before a pass begins.
constexpr qint64 kLeastFree = qint64(1) << 30;

// The latest outcome of a running pass, so that every way out of it can report what was measured.
class Latest {
public:
    explicit Latest(TuneOutcome outcome) : m_outcome(std::move(outcome)) {}
    void set(const TuneOutcome& outcome)
    {
        std::lock_guard lock(m_mutex);
        m_outcome = outcome;
    }
    TuneOutcome get() const
    {
        // Returns a copy made under the lock, so the caller never reads an outcome that set is
        // replacing.
        std::lock_guard lock(m_mutex);
        return m_outcome;
    }

private:
    mutable std::mutex m_mutex;
    TuneOutcome m_outcome;
};

// The flags of the user's own options that a try leaves out, the ones among them that take a value,
// and the single letters among them ("-v", "-vv", "-q", "-n", "-P").
const QSet<QString>& tryDropped()
{
    static const QSet<QString> names{
        QStringLiteral("--dry-run"),     QStringLiteral("--max-transfer"), QStringLiteral("--max-duration"),
        QStringLiteral("--cutoff-mode"), QStringLiteral("--verbose"),      QStringLiteral("--quiet"),
        QStringLiteral("--log-level"),   QStringLiteral("--log-format"),   QStringLiteral("--log-file"),
        QStringLiteral("--log-systemd"), QStringLiteral("--syslog"),       QStringLiteral("--use-json-log"),
        QStringLiteral("--progress"),
    };
    return names;
}

// Asked only after withoutTryFlags has decided to drop a flag. A valued flag absent from this set
// would leave its value behind as a stray argument.
const QSet<QString>& tryValued()
{
    static const QSet<QString> names{
        QStringLiteral("--max-transfer"),
        QStringLiteral("--max-duration"),
        QStringLiteral("--cutoff-mode"),
        QStringLiteral("--log-level"),
        QStringLiteral("--log-format"),
        QStringLiteral("--log-file"),
        QStringLiteral("--stats"),
        QStringLiteral("--stats-log-level"),
        QStringLiteral("--stats-unit"),
        QStringLiteral("--stats-file-name-length"),
        QStringLiteral("--stats-one-line-date-format"),
    };
    return names;
}

bool isDroppedName(const QString& name)
{
    // The prefix covers "--stats" itself and its whole family, including flags such as
    // "--stats-one-line" that take no value and so are not in tryValued.
    return tryDropped().contains(name) || name.startsWith(QLatin1String("--stats"));
}

constexpr QStringView kDroppedLetters = u"nvqP";

// The inverse of testFolder: gives the eight characters after the prefix, or none for a name that
// no pass could have made.
std::optional<QString> passId(const QString& name)
{
    if (!Tuner::isTestFolderName(name))
        return std::nullopt;
    return name.mid(Tuner::folderPrefix().size());
}

// What the last component of a location's path is.
QString lastComponent(const RemoteLocation& location)
{
    // Empty parts are skipped, so "a/b/" gives "b". An empty path gives an empty name, which
    // isTestFolderName rejects.
    const QStringList parts = location.path.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

// rclone answers a purge of a folder that is not there with "directory not found" (status 3 on older
// programs, status 1 beside other lines on newer ones): the folder is gone, as wanted.
bool saysNotFound(const ProcessResult& result)
{
    // Meaningful only for a process that ended by itself; purge rules out signals and timeouts
    // before asking.
    return result.status == 3 || result.stderrText().contains(QLatin1String("directory not found"));
}

} // namespace

// --- Phases and errors ---

int TunePhase::stage(TuneBackend backend) const
{
    // Kinds whose ladder files are sized from one file's speed need the single file first, so the
    // first two stages swap: for drive, single is 1 and files is 2; for sftp it is the other way
    // round.
    const bool singlesFirst = rules(backend).streamSized;
    switch (kind) {
    case Kind::preparing:
        return 1;
    case Kind::single:
        return singlesFirst ? 1 : 2;
    case Kind::files:
        return singlesFirst ? 2 : 1;
    case Kind::streams:
        return 3;
    case Kind::cleaning:
        return 4;
    }
    return 1;
}

// The bytes of word() are stored because what() hands out a bare pointer. word() reads m_case and
// m_rclone, so both must be initialised before m_what; members follow their declaration order, not
// the order of this list.
TuneError::TuneError(Case c, std::optional<RcloneError> rclone, QString text)
    : m_case(c), m_rclone(std::move(rclone)), m_text(std::move(text)), m_what(word().toUtf8())
{}

TuneError TuneError::couldNotStart(QString text)
{
    return TuneError(Case::couldNotStart, std::nullopt, std::move(text));
}

TuneError TuneError::rcloneFailed(RcloneError error)
{
    return TuneError(Case::rcloneFailed, std::move(error), QString());
}

TuneError TuneError::noRoom()
{
    return TuneError(Case::noRoom, std::nullopt, QString());
}

TuneError TuneError::couldNotWrite()
{
    return TuneError(Case::couldNotWrite, std::nullopt, QString());
}

TuneError TuneError::couldNotPrepare(QString text)
{
    return TuneError(Case::couldNotPrepare, std::nullopt, std::move(text));
}

// The text given to couldNotStart or couldNotPrepare does not appear in the sentence.
QString TuneError::sentence() const
{
    switch (m_case) {
    case Case::couldNotStart:
        return QStringLiteral("rclone could not be started.");
    case Case::rcloneFailed:
        return m_rclone ? m_rclone->errorDescription() : QString();
    case Case::noRoom:
        return QStringLiteral("There is not enough free space on this computer for the test.");
    case Case::couldNotWrite:
        return QStringLiteral("The test could not write to this folder.");
    case Case::couldNotPrepare:
        return QStringLiteral("The test could not prepare its files.");
    }
    return QString();
}

QString TuneError::word() const
{
    switch (m_case) {
    case Case::couldNotStart:
        return QStringLiteral("could_not_start");
    case Case::rcloneFailed:
        // Without an inner error the word is "rclone_failed".
        return QStringLiteral("rclone_") + (m_rclone ? m_rclone->word() : QStringLiteral("failed"));
    case Case::noRoom:
        return QStringLiteral("no_room");
    case Case::couldNotWrite:
        return QStringLiteral("could_not_write");
    case Case::couldNotPrepare:
        return QStringLiteral("could_not_prepare");
    }
    return QString();
}

const char* TuneError::what() const noexcept
{
    // Valid only as long as this error object lives.
    return m_what.constData();
}

// --- The runner ---

Tuner::Hooks::Hooks() : freeBytes(&DiskFacts::freeBytes) {}

Tuner::Tuner(RcloneService service, RemoteLocation location, TuneBackend backend, QString scratch,
             int topStep, qint64 limitBytes, qint64 memoryBudget, TuneSizes sizes, Hooks hooks)
    : m_service(std::move(service)), m_location(std::move(location)), m_backend(backend),
      m_scratch(std::move(scratch)), m_topStep(topStep), m_limitBytes(limitBytes),
      m_memoryBudget(memoryBudget), m_sizes(sizes), m_hooks(std::move(hooks))
{}

const QString& Tuner::folderPrefix()
{
    static const QString prefix = QStringLiteral(".ferrow-tune-");
    return prefix;
}

// The gate in front of remote deletion: purge acts only on names that pass here. The rule is the
// prefix plus exactly eight lowercase hex digits, so an ending of "0a1b2c3d" passes while
// "0A1B2C3D" or a ninth digit does not. The ids made in run must keep to the same form, or a pass
// could not remove its own folder.
bool Tuner::isTestFolderName(QStringView name)
{
    const QString& prefix = folderPrefix();
    if (name.size() != prefix.size() + 8 || !name.startsWith(prefix))
        return false;
    for (const QChar c : name.mid(prefix.size()))
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

bool Tuner::mentionsRateLimit(const QString& text)
{
    const QString lower = text.toLower();
    // Full storage is not a rate limit, yet "storagequotaexceeded" contains "quotaexceeded" from
    // the list below, so this look has to come first.
    if (lower.contains(QLatin1String("storagequotaexceeded")) ||
        lower.contains(QLatin1String("storage quota")))
        return false;
    // The text is already in lower case, so these must be too. The space before 429 keeps a number
    // such as 1429 from matching.
    static const QLatin1String words[] = {
        QLatin1String("ratelimit"),
        QLatin1String("rate limit"),
        QLatin1String("too many requests"),
        QLatin1String("toomanyrequests"),
        QLatin1String("too_many_requests"),
        QLatin1String("too_many_write_operations"),
        QLatin1String("quotaexceeded"),
        QLatin1String("quota exceeded"),
        QLatin1String(" 429"),
    };
    return std::any_of(std::begin(words), std::end(words),
                       [&](QLatin1String w) { return lower.contains(w); });
}

QStringList Tuner::withoutTryFlags(const QStringList& words)
{
    QStringList out;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (word.startsWith(QLatin1String("--"))) {
            // Only the part before "=" is compared, so "--log-level=DEBUG" is recognised as
            // "--log-level" and goes as one word.
            const qsizetype eq = word.indexOf(u'=');
            const QString name = eq < 0 ? word : word.left(eq);
            if (!isDroppedName(name)) {
                out.append(word);
                continue;
            }
            // A valued flag written apart takes its value with it.
            if (eq < 0 && tryValued().contains(name) && i + 1 < words.size())
                ++i;
            continue;
        }
        // A lone "-" and words such as "-1" are not letter flags and pass through unchanged.
        if (word.size() > 1 && word.startsWith(u'-') && word.at(1).isLetter()) {
            // Letters written together are judged one by one: "-vvL" leaves "-L", and "-vP" leaves
            // nothing, so no bare "-" is added.
            QString kept;
            for (const QChar c : QStringView(word).mid(1))
                if (!kDroppedLetters.contains(c))
                    kept.append(c);
            if (!kept.isEmpty())
                out.append(u'-' + kept);
            continue;
        }
        out.append(word);
    }
    return out;
}

QProcessEnvironment Tuner::tryEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // rclone reads every flag from RCLONE_<FLAG> too (RCLONE_DRY_RUN=true is a dry run): the ones a
    // try drops from the user's words must not come back this way.
    const QStringList names = environment.keys();
    for (const QString& name : names) {
        if (!name.startsWith(QLatin1String("RCLONE_")))
            continue;
        // RCLONE_LOG_LEVEL becomes "--log-level"; 7 is the length of "RCLONE_".
        const QString flag = QStringLiteral("--") + name.mid(7).toLower().replace(u'_', u'-');
        // Asking the command line's own filter keeps both ways in under one list: an empty answer
        // means the flag is dropped. RCLONE_CONFIG becomes "--config", survives the filter and
        // stays set.
        if (withoutTryFlags({flag}).isEmpty())
            environment.remove(name);
    }
    return environment;
}

QStringList Tuner::purgeArguments(const RemoteLocation& location, const RcloneService& service, bool trash)
{
    // The operand and flags are built afresh for each attempt; purge catches an RcloneError thrown
    // on the way. The retry words stand after the user's flags so that they have the last say over
    // an earlier "--retries".
    QStringList line{QStringLiteral("purge"), RcloneService::operand(location.argument())};
    line += service.globalFlags();
    line += withoutTryFlags(service.settings().extraFlags);
    // One attempt each: the second run is the retry, and a failing remote must not hold the clean-up.
    line << QStringLiteral("--retries") << QStringLiteral("1");
    if (!trash)
        line << QStringLiteral("--drive-use-trash=false");
    return line;
}

// The parameters are taken by value because the coroutine can be suspended after the caller's own
// objects are gone. True means that the folder is gone, whether this call removed it or it was
// never there.
QCoro::Task<bool> Tuner::purge(RemoteLocation location, RcloneService service, TuneBackend backend,
                               std::function<void(double)> ranRclone)
{
    // An empty or foreign path would purge the tested folder itself, or the user's own.
    if (!isTestFolderName(lastComponent(location)) || location.sharedWithMe)
        co_return false;
    // -1 stands for an attempt that gave no exit status: ended by a signal, or failed with an
    // exception.
    int lastStatus = -1;
    // The first attempt leaves the trash setting alone; the second, made only if the first fails,
    // turns Drive's trash off.
    for (const bool trash : {false, true}) {
        ProcessSpec spec;
        spec.executable = service.settings().executable;
        try {
            spec.arguments = purgeArguments(location, service, trash);
        } catch (const RcloneError&) {
            // The arguments would fail the same way again, so there is no second attempt.
            co_return false;
        }
        spec.environment = service.environment(tryEnvironment());
        spec.letFinish = true;
        spec.timeLimit = service.limits().walk;
        spec.timings = service.limits().stop;
        try {
            const ProcessResult result = co_await ProcessRunner::run(spec);
            if (ranRclone)
                ranRclone(std::chrono::duration<double>(result.duration).count());
            lastStatus = result.bySignal() ? -1 : result.status;
            // After a timeout or a signal, "not found" in the output is not believed, and the
            // attempt counts as failed.
            if (result.end().isCleanExit() ||
                (!result.bySignal() && !result.timedOut && saysNotFound(result)))
                co_return true;
        } catch (...) {
            // An exception costs only this attempt. Nothing thrown by the process run leaves
            // purge, so the caller's remaining clean-up still happens.
            lastStatus = -1;
        }
    }
    // Reached only when both attempts failed. The entry carries the backend and the last status,
    // not the folder's path.
    Journal::warning(JournalArea::transfer, QStringLiteral("tune_left"),
                     {{QStringLiteral("backend"), JournalValue::word(QString(wordChars(backend)))},
                      {QStringLiteral("status"), JournalValue::integer(lastStatus)}});
    co_return false;
}

QCoro::Task<void> Tuner::sweepLeftovers() const
{
    QList<RemoteEntry> entries;
    try {
        // A failed listing ends the sweep quietly: leftovers can wait for a later one.
        entries = co_await ListingCommands::list(m_service, m_location);
    } catch (...) {
        co_return;
    }
    const QDateTime now = m_hooks.now();
    // A folder dated in the future has a negative age, so it counts as young and stays.
    const qint64 youngSeconds = static_cast<qint64>(youngHours * 3600);
    for (const RemoteEntry& entry : std::as_const(entries)) {
        if (!entry.isDir || !passId(entry.name()))
            continue;
        // A folder without a time might be in use right now: it stays.
        if (!entry.modified || entry.modified->secsTo(now) < youngSeconds)
            continue;
        // The path is rebuilt from the id under the tested location, so a purge here cannot reach
        // outside that folder.
        const RemoteLocation folder = testFolder(*passId(entry.name()));
        co_await purge(folder, m_service, m_backend);
    }
}

QStringList Tuner::chunkFlags(int streams) const
{
    // Other kinds get no flag here and keep the chunk size set elsewhere.
    if (m_backend != TuneBackend::drive)
        return {};
    // With a budget of 1 GiB, 16 streams have 64 MiB each and get "64M"; 32 streams get "32M".
    const int mib = TuneRules::chunkMiB(64, streams, m_memoryBudget);
    return {QStringLiteral("--drive-chunk-size"), QString::number(mib) + u'M'};
}

std::optional<qint64> Tuner::freeBytes() const
{
    return m_hooks.freeBytes ? m_hooks.freeBytes(m_scratch) : std::nullopt;
}

RemoteLocation Tuner::testFolder(const QString& id) const
{
    const QString name = folderPrefix() + id;
    // At the root of a remote the name stands alone, because joining it to an empty path would add
    // a leading slash.
    const QString path = m_location.path.isEmpty() ? name : m_location.path + u'/' + name;
    return RemoteLocation(m_location.remote, RemoteLocation::clean(path), false);
}

QCoro::Task<TuneOutcome> Tuner::run(std::function<void(const TuneProgress&)> progress,
                                    CancelToken token) const
{
    // The first eight characters of a UUID's text are its first group of hex digits, exactly the
    // form that isTestFolderName accepts.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    const QString local = QDir(m_scratch).filePath(QStringLiteral("Ferrow-tune-") + id);
    const RemoteLocation remote = testFolder(id);
    // Shared with the relay handed to measureAll, which holds its own reference.
    auto latest = std::make_shared<Latest>(TuneOutcome(m_backend, m_memoryBudget));
    const auto ahead = std::make_shared<TuneFiles::Ahead>(QDir(local).filePath(QStringLiteral("ahead.bin")),
                                                          QDir(local).filePath(QStringLiteral("piece.bin")));
    const auto report = [&progress](TunePhase phase, const TuneOutcome& outcome) {
        if (progress)
            progress(TuneProgress{phase, 0, 0, outcome});
    };
    report(TunePhase::preparing(), latest->get());

    // The exception is set aside because a catch handler may not contain co_await, and the
    // clean-up below has to await.
    std::exception_ptr failure;
    TuneOutcome result;
    try {
        // Every value a co_await is given is named: g++ 12 destroys some temporaries there twice.
        auto readFree = [read = m_hooks.freeBytes, scratch = m_scratch] {
            return read ? read(scratch) : std::nullopt;
        };
        // An unknown amount of free space does not stop the pass; only a known shortage does.
        const std::optional<qint64> free = co_await runOffMain(std::move(readFree));
        if (free && *free < kLeastFree)
            throw TuneError::noRoom();
        // The piece is made whole even when the pass is cancelled meanwhile; the look comes after.
        const SecureRandom::Source random = m_hooks.random;
        // Failures come back as values and are thrown again in the coroutine. The folder path and
        // random source are captured as copies, so the job does not depend on this object. A full
        // disk is told apart from other file errors, as it has its own message.
        auto makePiece = [local, random]() -> std::optional<TuneError> {
            try {
                TuneFiles::writePiece(local, QStringLiteral("piece.bin"), random);
            } catch (const TuneFiles::RandomFailed&) {
                return TuneError::couldNotPrepare();
            } catch (const TuneFiles::FileError& e) {
                return e.isFull() ? TuneError::noRoom() : TuneError::couldNotPrepare(e.text());
            }
            return std::nullopt;
        };
        const std::optional<TuneError> made = co_await runOffMain(std::move(makePiece));
        if (made)
            throw *made;
        token.check();
        // The outcome is stored before the caller is told, so it is kept even if the caller's
        // function throws.
        const Relay relay = [latest, progress](const TuneProgress& p) {
            latest->set(p.outcome);
            if (progress)
                progress(p);
        };
        result = co_await measureAll(local, remote, relay, ahead, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // The writing ahead has ended before its folder goes.
    auto stopAhead = [ahead] { return ahead->stop(); };
    co_await runOffMain(std::move(stopAhead));

    // After a failure `result` is still the default one, so the measurements come from the last
    // relayed outcome instead.
    report(TunePhase::cleaning(), failure ? latest->get() : result);
    // The local folder goes while the remote one is purged: its own run, which the pass's token never
    // reaches, so a cancelled pass still removes its folder.
    const QFuture<bool> localGone = TuneFiles::removeLater(local);
    // The answer is not used: a folder left behind does not turn a good measurement into a
    // failure, and purge journals it after two failed attempts.
    co_await purge(remote, m_service, m_backend, m_hooks.ranRclone);
    auto waitLocal = [localGone, local] {
        // The capture is const inside the lambda and waiting needs a non-const future; the copy
        // refers to the same job.
        QFuture<bool> gone = localGone;
        gone.waitForFinished();
        // A failure to remove it is of no use to anyone, but a second look costs nothing.
        return QDir(local).exists() ? QDir(local).removeRecursively() : true;
    };
    // Awaited so that the removal job has ended before the pass reports its end.
    co_await runOffMain(std::move(waitLocal));
    // Thrown only now, after both folders were dealt with, so the caller sees the original failure
    // and not one from the clean-up.
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

} // namespace RcloneKit
