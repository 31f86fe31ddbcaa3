#pragma once

#include "RcloneKit/Async/CancelToken.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// Proves a text with gpgv against one pinned keyring, never the user's own: each check runs with a
// fresh, private GNUPGHOME inside `folder` and removes what it wrote there. A gpgv that cannot be
// started or does not answer within 30 s proves nothing. Cancelling throws CancellationError.
namespace OpenPgpCheck {

struct Signer {
    // A binary OpenPGP keyring.
    QString keyring;
    QString gpgv = QStringLiteral("/usr/bin/gpgv");
};

// The text a clear signature covers, exactly as gpgv writes it out: lines before the signed block or
// after the signature never reach the caller. None when the signature does not hold.
QCoro::Task<std::optional<QByteArray>> clearSigned(Signer signer, QByteArray text, QString folder,
                                                   CancelToken token = {});

// Whether `signature` (detached, binary or ASCII-armoured) holds for exactly these bytes.
QCoro::Task<bool> detached(Signer signer, QByteArray data, QByteArray signature, QString folder,
                           CancelToken token = {});

} // namespace OpenPgpCheck

} // namespace RcloneKit
