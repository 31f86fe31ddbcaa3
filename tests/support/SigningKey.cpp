/*
 * Makes a signing key by running gpg in a temporary home folder and exports its public half to a
 * keyring file there. The constructor generates, exports and writes in turn, and `m_valid` holds
 * only when each step succeeded. Signing later runs gpg against the same home, so the private key
 * is available as long as the object lives.
 */
#include "support/SigningKey.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace FerrowTest {

namespace {

// gpg's agent listens on a socket inside GNUPGHOME, and a socket's path may not be long: a deep
// temporary folder would leave the agent without one.
QString shortTemplate()
{
    // The suffix adds 14 characters, so a temporary path of 60 gives 74, while one of 61 falls
    // back to "/tmp".
    const QString temp = QDir::tempPath();
    return (temp.size() > 60 ? u"/tmp"_s : temp) + u"/fw-gpg-XXXXXX"_s;
}

} // namespace

SigningKey::SigningKey() : m_dir(shortTemplate())
{
    if (!m_dir.isValid())
        return;
    // gpg expects its home folder to be closed to other users.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_valid = gpg({u"--quick-gen-key"_s, u"Ferrow test signer <signer@example.invalid>"_s, u"ed25519"_s,
                   u"sign"_s, u"never"_s});
    QByteArray exported;
    // gpg's exit code alone is not enough: an export without any bytes also makes the key invalid.
    m_valid = m_valid && gpg({u"--export"_s}, {}, &exported) && !exported.isEmpty();
    QFile ring(keyring());
    m_valid = m_valid && ring.open(QIODevice::WriteOnly) && ring.write(exported) == exported.size();
}

SigningKey::~SigningKey()
{
    // The agent gpg starts in the background outlives the single commands. It is stopped here
    // because `m_dir` is removed only after this body, and the agent still uses that folder.
    QProcess kill;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GNUPGHOME"_s, m_dir.path());
    kill.setProcessEnvironment(environment);
    kill.start(u"gpgconf"_s, {u"--kill"_s, u"gpg-agent"_s});
    kill.waitForFinished(10'000);
}

QString SigningKey::keyring() const
{
    return m_dir.filePath(u"public.gpg"_s);
}

QByteArray SigningKey::sign(const QByteArray& data) const
{
    // Stays empty when gpg does not start, times out or crashes; the result of `gpg` is not passed
    // on.
    QByteArray signature;
    gpg({u"--armor"_s, u"--detach-sign"_s}, data, &signature);
    return signature;
}

QByteArray SigningKey::clearSign(const QByteArray& data) const
{
    QByteArray signedText;
    gpg({u"--clearsign"_s}, data, &signedText);
    return signedText;
}

bool SigningKey::gpg(const QStringList& arguments, const QByteArray& input, QByteArray* output) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GNUPGHOME"_s, m_dir.path());
    environment.insert(u"LC_ALL"_s, u"C"_s);
    process.setProcessEnvironment(environment);
    process.start(u"gpg"_s, QStringList{u"--batch"_s, u"--yes"_s, u"--pinentry-mode"_s, u"loopback"_s,
                                        u"--passphrase"_s, QString()} +
                                arguments);
    if (!process.waitForStarted(30'000))
        return false;
    process.write(input);
    // gpg reads its input up to the end, so without closing the channel it would wait for more
    // until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(60'000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    // The output is handed over before the exit code is judged, so it can be filled although the
    // method returns false.
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode() == 0;
}

} // namespace FerrowTest
