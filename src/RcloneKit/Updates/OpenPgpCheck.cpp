#include "RcloneKit/Updates/OpenPgpCheck.h"

#include "RcloneKit/Process/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace RcloneKit::OpenPgpCheck {

namespace {

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
           file.flush();
}

// Runs gpgv in a private folder of its own under `folder` with the named files written there first;
// the arguments name files by their place in that folder. The folder is gone when this returns.
struct Check {
    QString place;
    explicit Check(const QString& folder)
        : place(QDir(folder).filePath(u"gpgv-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces)))
    {
        QDir().mkpath(place + u"/home"_s);
        QFile::setPermissions(place + u"/home"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~Check() { QDir(place).removeRecursively(); }
    Check(const Check&) = delete;
    Check& operator=(const Check&) = delete;
    QString file(const QString& name) const { return QDir(place).filePath(name); }
};

QCoro::Task<bool> runs(const Signer& signer, const Check& check, QStringList arguments, CancelToken token)
{
    QProcessEnvironment environment;
    environment.insert(u"GNUPGHOME"_s, check.file(u"home"_s));
    environment.insert(u"LC_ALL"_s, u"C"_s);
    ProcessSpec spec;
    spec.executable = signer.gpgv;
    spec.arguments = QStringList{u"--keyring"_s, signer.keyring} + arguments;
    spec.environment = environment;
    spec.timeLimit = std::chrono::seconds(30);
    ProcessResult result;
    try {
        result = co_await ProcessRunner::run(std::move(spec), token);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return false;
    }
    co_return !result.timedOut && !result.bySignal() && result.status == 0;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> clearSigned(Signer signer, QByteArray text, QString folder,
                                                   CancelToken token)
{
    if (signer.keyring.isEmpty())
        co_return std::nullopt;
    const Check check(folder);
    const QString input = check.file(u"signed.asc"_s);
    const QString output = check.file(u"covered"_s);
    if (!writeWhole(input, text))
        co_return std::nullopt;
    // gpgv writes the text out even when the signature is bad: only its status says which.
    // Named, not braced inside the co_await: GCC 12 cannot build a list made there.
    const QStringList arguments{u"--output"_s, output, input};
    if (!co_await runs(signer, check, arguments, token))
        co_return std::nullopt;
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    QByteArray covered = file.readAll();
    if (file.error() != QFileDevice::NoError)
        co_return std::nullopt;
    co_return covered;
}

QCoro::Task<bool> detached(Signer signer, QByteArray data, QByteArray signature, QString folder,
                           CancelToken token)
{
    if (signer.keyring.isEmpty())
        co_return false;
    const Check check(folder);
    // The bytes proved are the caller's own copy, written here; the caller reads nothing back from disk,
    // so nothing can change between the check and the use.
    const QString dataFile = check.file(u"data"_s);
    const QString signatureFile = check.file(u"data.sig"_s);
    if (!writeWhole(dataFile, data) || !writeWhole(signatureFile, signature))
        co_return false;
    const QStringList arguments{signatureFile, dataFile};
    co_return co_await runs(signer, check, arguments, token);
}

} // namespace RcloneKit::OpenPgpCheck
