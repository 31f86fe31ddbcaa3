#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace FerrowTest {

// A throw-away OpenPGP signing key, made with gpg for each run in a private GNUPGHOME that goes with
// the value: it stands for the maker's key, and its public half is a binary keyring as gpgv reads it.
class SigningKey {
public:
    SigningKey();
    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    bool isValid() const { return m_valid; }
    QString keyring() const;
    // A detached, ASCII-armoured signature of the bytes.
    QByteArray sign(const QByteArray& data) const;
    // The bytes clear-signed, as a release's checksum list is published.
    QByteArray clearSign(const QByteArray& data) const;

private:
    bool gpg(const QStringList& arguments, const QByteArray& input = {}, QByteArray* output = nullptr) const;
    QTemporaryDir m_dir;
    bool m_valid = false;
};

} // namespace FerrowTest
