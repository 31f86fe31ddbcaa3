/*
 * Puts the rclone program of a given version into a folder, in one of two ways. SelfUpdateFetcher
 * lets an installed rclone do the download and the checks, and translates its error output into an
 * UpdateFailure. DirectFetcher does the work itself, and its order matters: the signed list is
 * proved first, the archive's digest is taken from it, and the archive is opened only after its
 * own digest matches. Both leave the result as "rclone" in the folder and look for it there before
 * they report success.
 */
#include "RcloneKit/Updates/ReleaseFetcher.h"

#include "RcloneKit/Core/RcloneService.h"
#include "RcloneKit/Process/ProcessRunner.h"
#include "RcloneKit/Updates/OpenPgpCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <memory>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <stdexcept>
#include <sys/stat.h>
#include <type_traits>

using namespace Qt::StringLiterals;

#ifndef FERROW_RCLONE_RELEASE_KEYRING
#define FERROW_RCLONE_RELEASE_KEYRING ""
#endif

namespace RcloneKit {

namespace {

// Cuts to at most `count` UTF-16 units without splitting a surrogate pair: if unit 140 of a longer
// text is the first half of a pair, 139 are kept. `count` must be at least 1.
QString firstCharacters(QString text, qsizetype count)
{
    if (text.size() > count)
        text.truncate(text.at(count - 1).isHighSurrogate() ? count - 1 : count);
    return text;
}

// A folder of that name does not count, while a link to a regular file does.
bool hasProgram(const QString& folder)
{
    return QFileInfo(folder + u"/rclone"_s).isFile();
}

} // namespace

// Turns a run that hit its time limit into an exception, so a caller that gets a result knows the
// process ended by itself or by a signal. The exit status is still the caller's to test.
QCoro::Task<ProcessResult> DeadlineProcess::run(QString executable, QStringList arguments,
                                                std::optional<QProcessEnvironment> environment,
                                                std::chrono::milliseconds deadline, CancelToken token,
                                                std::shared_ptr<ContinuousClock> clock)
{
    ProcessSpec spec;
    spec.executable = std::move(executable);
    spec.arguments = std::move(arguments);
    spec.environment = std::move(environment);
    spec.timeLimit = deadline;
    spec.clock = std::move(clock);
    ProcessResult result = co_await ProcessRunner::run(std::move(spec), std::move(token));
    if (result.timedOut)
        throw UpdateFailure(UpdateFailure::Case::timedOut);
    co_return result;
}

namespace {

// OpenSSL's digest, loaded at the first digest rather than with the program: the library is one of
// the largest a launch would otherwise map and bind, for a check that runs only with an update.
struct Crypto {
    // The types come from OpenSSL's headers through decltype, which does not evaluate its operand,
    // so naming the functions here creates no link to the library.
    decltype(&EVP_MD_CTX_new) newContext = nullptr;
    decltype(&EVP_MD_CTX_free) freeContext = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) finish = nullptr;
};

// The functions, or none when the library or one of them is missing. Loaded once and never unloaded.
const Crypto* crypto()
{
    // Runs once, at the first call. A failure is kept as well: every later call then returns null
    // without another attempt. QLibrary's destructor does not unload, so the pointers outlive the
    // local object.
    static const std::optional<Crypto> loaded = []() -> std::optional<Crypto> {
        // The library the headers were written for, by its major version, as the link would take it.
        QLibrary library(u"crypto"_s, OPENSSL_SHLIB_VERSION);
        if (!library.load())
            return std::nullopt;
        Crypto out;
        // Casts the untyped symbol to the type of the member it fills. The chain below stops at
        // the first name that is missing, so a partly filled table is never handed out.
        const auto take = [&library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
            return function != nullptr;
        };
        if (!take(out.newContext, "EVP_MD_CTX_new") || !take(out.freeContext, "EVP_MD_CTX_free") ||
            !take(out.sha256, "EVP_sha256") || !take(out.init, "EVP_DigestInit_ex") ||
            !take(out.update, "EVP_DigestUpdate") || !take(out.finish, "EVP_DigestFinal_ex"))
            return std::nullopt;
        return out;
    }();
    return loaded ? &*loaded : nullptr;
}

} // namespace

QString FileDigest::sha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The downloaded file could not be opened.");
    // OpenSSL's digest uses the processor's SHA instructions where there are any: a 300 MB archive is
    // checked about as fast as the disk gives it.
    const Crypto* const openssl = crypto();
    if (!openssl)
        throw std::runtime_error("The digest could not be started.");
    // Frees the context on every way out, including the throws below. The deleter is the loaded
    // function, and unique_ptr does not call it for a null context.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(openssl->newContext(),
                                                                          openssl->freeContext);
    if (!context || openssl->init(context.get(), openssl->sha256(), nullptr) != 1)
        throw std::runtime_error("The digest could not be started.");
    // Reads in pieces of 1 MiB, so memory use does not grow with the archive.
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(piece.data(), piece.size());
        // A negative count is a read error and must not pass for the end of the file, or the
        // digest of a part would be returned.
        if (read < 0)
            throw std::runtime_error("The downloaded file could not be read.");
        if (read == 0)
            break;
        if (openssl->update(context.get(), piece.constData(), std::size_t(read)) != 1)
            throw std::runtime_error("The digest could not be made.");
    }
    // Room for the longest digest OpenSSL knows; `length` then says how much was used, 32 bytes
    // for SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (openssl->finish(context.get(), digest, &length) != 1)
        throw std::runtime_error("The digest could not be made.");
    // toHex writes lower case, the only form ChecksumList accepts, so callers can compare the two
    // strings directly.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

SelfUpdateFetcher::SelfUpdateFetcher(RcloneInstall engine, std::chrono::milliseconds deadline,
                                     std::optional<QProcessEnvironment> environment,
                                     std::shared_ptr<ContinuousClock> clock)
    : m_engine(std::move(engine)), m_deadline(deadline), m_environment(std::move(environment)),
      m_clock(std::move(clock))
{}

// The config path lies in the download folder, which keeps the user's own configuration out of the
// run. Without a terminal to answer on, a password prompt would only wait for the deadline, so
// asking is switched off. With --output rclone writes the new program there instead of replacing
// the one that is running.
QStringList SelfUpdateFetcher::arguments(const QString& version, const QString& folder)
{
    const QDir dir(folder);
    return {u"--config"_s,
            dir.filePath(u"none.conf"_s),
            u"--ask-password=false"_s,
            u"selfupdate"_s,
            u"--version"_s,
            version,
            u"--output"_s,
            dir.filePath(u"rclone"_s)};
}

QProcessEnvironment SelfUpdateFetcher::standardEnvironment(const RcloneInstall& engine)
{
    RcloneSettings settings;
    settings.executable = engine.url;
    QProcessEnvironment environment = RcloneService(settings).environment();
    // The update reads no encrypted configuration, so the password is not handed to the child
    // process.
    environment.remove(u"RCLONE_CONFIG_PASS"_s);
    return environment;
}

// Sorts the error output by known phrases, and the first group that matches wins. "dial tcp: i/o
// timeout" therefore counts as offline, not as timed out. The phrases must be written in lower
// case, since they are looked for in the lowered text. Output without a known phrase becomes
// engineFailed with one short line as its reason.
UpdateFailure SelfUpdateFetcher::failure(const QString& standardError, const QString& version)
{
    const QString lower = standardError.toLower();
    const auto holds = [&](std::initializer_list<const char*> phrases) {
        for (const char* phrase : phrases) {
            if (lower.contains(QLatin1StringView(phrase)))
                return true;
        }
        return false;
    };
    if (holds({"invalid hashsum signature"}))
        return UpdateFailure(UpdateFailure::Case::signatureRefused);
    if (holds({"archive hash mismatch"}))
        return UpdateFailure(UpdateFailure::Case::checksumMismatch);
    if (holds({"dial tcp", "no such host", "network is unreachable", "connection refused", "proxyconnect"}))
        return UpdateFailure(UpdateFailure::Case::offline);
    if (holds({"timeout", "deadline"}))
        return UpdateFailure(UpdateFailure::Case::timedOut);
    if (holds({"404"}))
        return UpdateFailure::notPublishedYet(version);

    static const QRegularExpression breaks(u"\r\n|[\n\r\v\f\u0085\u2028\u2029]"_s);
    QStringList lines;
    for (const QString& line : standardError.split(breaks, Qt::SkipEmptyParts)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    QString reason = u"no reason given"_s;
    if (!lines.isEmpty()) {
        reason = lines.last();
        // Searched from the end, so the last critical message wins; without one, the last line
        // that is not blank stands.
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const qsizetype at = it->indexOf(u"CRITICAL: "_s);
            if (at >= 0) {
                // Skips the ten characters of "CRITICAL: ".
                reason = it->mid(at + 10);
                break;
            }
        }
        // rclone 1.60.1 writes its error after the log's date and time, without a level; its text
        // starts where the newer ones' does, at "Error: ".
        if (!reason.startsWith(u"Error: "_s)) {
            // The blank in front makes sure that a whole word is found, and the +1 drops it again:
            // "stamp Error: disk full" becomes "Error: disk full".
            const qsizetype at = reason.indexOf(u" Error: "_s);
            if (at >= 0)
                reason = reason.mid(at + 1);
        }
    }
    return UpdateFailure::engineFailed(firstCharacters(reason, 140));
}

// The architecture and the progress callback are not used here, so this way reports no progress.
QCoro::Task<void> SelfUpdateFetcher::fetch(QString version, RcloneArch, QString into, Progress,
                                           CancelToken token)
{
    // An environment given to the constructor is used as it stands; otherwise the standard one is
    // built anew for each fetch.
    const QProcessEnvironment environment = m_environment ? *m_environment : standardEnvironment(m_engine);
    ProcessResult result;
    try {
        result = co_await DeadlineProcess::run(m_engine.url, arguments(version, into), environment,
                                               m_deadline, token, m_clock);
    } catch (const UpdateFailure&) {
        // Passed on unchanged, so that a time-out keeps its own case instead of becoming
        // engineFailed.
        throw;
    } catch (const CancellationError&) {
        // RcloneUpdater ends a cancelled pass quietly, which works only while the exception keeps
        // its type.
        throw;
    } catch (const std::exception& error) {
        throw UpdateFailure::engineFailed(firstCharacters(QString::fromUtf8(error.what()), 140));
    }
    if (result.status != 0 || result.bySignal())
        throw failure(result.stderrText(), version);
    // An exit status of 0 alone is not taken as proof that a program was written.
    if (!hasProgram(into))
        throw UpdateFailure(UpdateFailure::Case::engineSavedNothing);
}

DirectFetcher::DirectFetcher(UpdateNetwork& network, ReleaseSource source, std::optional<Signing> signing,
                             qint64 programLimit)
    : m_network(network), m_source(std::move(source)), m_signing(std::move(signing)),
      m_programLimit(programLimit)
{}

std::optional<DirectFetcher::Signing> DirectFetcher::buildSigning()
{
    const QString keyring = QString::fromUtf8(FERROW_RCLONE_RELEASE_KEYRING);
    if (keyring.isEmpty())
        return std::nullopt;
    return Signing{.keyring = keyring};
}

// Thins the reports of a download to steps of about one percent before passing them on. After
// 0.50, a report of 0.505 is dropped and one of 0.52 goes through. Smaller fractions are dropped
// too, so the last one passed on never falls.
void DirectFetcher::ProgressGate::operator()(qint64 written, std::optional<qint64> total)
{
    std::optional<double> report;
    {
        // Held only while the last fraction is compared and stored. The callback runs after the
        // block, so it cannot deadlock on this lock, but reports from two threads may reach it out
        // of order.
        std::lock_guard lock(m_lock);
        // With an unknown or zero total there is nothing to divide by: an empty report goes out
        // each time, without thinning.
        if (total && *total >= 1) {
            const double fraction = std::min(1.0, double(written) / double(*total));
            // The end is let through even when it is less than a step away, as from 0.995 to 1.0,
            // but only once.
            if (fraction < m_last + 0.01 && !(fraction >= 1.0 && m_last < 1.0))
                return;
            m_last = fraction;
            report = fraction;
        }
    }
    if (m_report)
        m_report(report);
}

// Needs m_signing to be set, which fetch tests before it calls this.
QCoro::Task<QString> DirectFetcher::signedSums(const QString& version, const QString& into,
                                               CancelToken token) const
{
    const QString list = co_await m_network.text(m_source.sums(version), token);
    // Only the text the signature covers is read: lines outside the signed block (before it, or after
    // the signature) never reach the list.
    // Named first: GCC 12 mishandles temporaries made inside a co_await.
    const OpenPgpCheck::Signer signer{.keyring = m_signing->keyring, .gpgv = m_signing->gpgv};
    const std::optional<QByteArray> covered =
        co_await OpenPgpCheck::clearSigned(signer, list.toUtf8(), into, token);
    if (!covered)
        throw UpdateFailure(UpdateFailure::Case::signatureRefused);
    co_return QString::fromUtf8(*covered);
}

// Copies the one entry of exactly this name to `target`. Names in the archive are compared but
// never used as paths, so they have no say in where the data lands.
bool DirectFetcher::unpackEntry(const QString& archive, const QString& entry, const QString& target,
                                qint64 limit)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    int matches = 0;
    // Counts over the whole directory, which leaves the archive past its last entry;
    // setCurrentFile below has to select the wanted one again.
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (zip.getCurrentFileName() == entry)
            ++matches;
    }
    // Two entries of one name would leave the choice to the archive's maker.
    if (matches != 1 || !zip.setCurrentFile(entry, QuaZip::csSensitive))
        return false;
    QuaZipFileInfo64 info;
    // Refuses an entry by its declared size before anything is written; the copy loop applies the
    // same limit to the real bytes.
    if (!zip.getCurrentFileInfo(&info) || info.uncompressedSize > quint64(limit))
        return false;
    // Made on a Unix system, the entry's type sits in the high half of its attributes: only a regular
    // file is taken, never a link that would point the program somewhere else.
    const quint32 mode = info.externalAttr >> 16;
    // A 3 in the high byte stands for Unix. A mode of 0 records no type and is accepted; 0100755
    // is a regular file and passes, while 0120777 is a link and is refused.
    if ((info.versionCreated >> 8) == 3 && mode != 0 && !S_ISREG(mode))
        return false;
    QuaZipFile inside(&zip);
    if (!inside.open(QIODevice::ReadOnly))
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 read = inside.read(piece.data(), piece.size());
        if (read < 0)
            break;
        if (read == 0) {
            // The stored size may lie; the bytes themselves are counted, and the entry's checksum checked.
            inside.close();
            if (inside.getZipError() != UNZ_OK)
                break;
            out.close();
            // A newly written file is not executable. This sets 0755: the owner may write, and
            // everyone may read and run it.
            out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                               QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
            return out.error() == QFileDevice::NoError;
        }
        total += read;
        // Counted before the write, so no more than `limit` bytes reach the disk: with a limit of
        // 10 and 8 already written, a piece of 4 ends the copy unwritten.
        if (total > limit || out.write(piece.constData(), read) != read)
            break;
    }
    // Reached when the copy breaks off; the partial file goes, so that hasProgram cannot take it
    // for the program.
    out.close();
    out.remove();
    return false;
}

QCoro::Task<void> DirectFetcher::fetch(QString version, RcloneArch arch, QString into, Progress progress,
                                       CancelToken token)
{
    // Without rclone's release key nothing here could prove the list: refuse before asking the site.
    if (!m_signing)
        throw UpdateFailure::noReleaseKey();
    const ChecksumList list = ChecksumList::fromClearSigned(co_await signedSums(version, into, token));
    const QString name = ReleaseSource::zipName(version, arch);
    // Looked up before the download, so a list without exactly one entry for this archive ends the
    // fetch with checksumMissing and no archive is requested.
    const QString digest = list.sha256ForFile(name);

    const QString archive = QDir(into).filePath(u"rclone.zip"_s);
    // Shared, so that every copy of the callback below measures against the same last fraction.
    auto gate = std::make_shared<ProgressGate>(std::move(progress));
    // Named, not made inside the co_await: GCC 12 destroys a temporary made there by a conversion twice.
    const UpdateNetwork::Progress reports = [gate](qint64 written, std::optional<qint64> total) {
        (*gate)(written, total);
    };
    co_await m_network.download(m_source.zip(version, arch), archive, reports, token);
    // Hashes the file as it lies on disk, the same file unpackEntry opens afterwards.
    if (FileDigest::sha256(archive) != digest) {
        QFile::remove(archive);
        throw UpdateFailure(UpdateFailure::Case::checksumMismatch);
    }
    // Hashing does not look at the token, so a cancellation made meanwhile takes effect here,
    // before the unpacking starts.
    token.check();
    const QString program = QDir(into).filePath(u"rclone"_s);
    const bool unpacked =
        unpackEntry(archive, ReleaseSource::entryName(version, arch), program, m_programLimit);
    // Removed whether or not the unpacking worked, since only the program is wanted in the folder.
    QFile::remove(archive);
    if (!unpacked || !hasProgram(into))
        throw UpdateFailure(UpdateFailure::Case::wrongContents);
}

} // namespace RcloneKit
