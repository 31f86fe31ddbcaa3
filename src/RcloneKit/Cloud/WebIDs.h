#pragma once

#include "RcloneKit/Util/SecureRandom.h"

#include <QString>

namespace RcloneKit {

// The short ids under which web control shows remotes, folders, accounts and listed items to the page:
// a kind letter, "-" and ten hexadecimal digits of SHA-256 over the identity's salt followed by the
// value. The salt keeps a name from being recognisable across identities, so the ids change when this
// computer gets a new identity. The value's own code points are hashed, not a normal form of them: two
// files whose names differ only in composition are two files on this disk and keep two ids.
struct WebIDs {
    QString salt;

    friend bool operator==(const WebIDs&, const WebIDs&) = default;

    // 16 lower-case hexadecimal digits from 8 secure random bytes; when the source fails, from the
    // general generator instead, since a salt only needs to differ between identities. Never fails.
    static QString makeSalt(const SecureRandom::Source& source = &SecureRandom::fill);

    // Of a remote's name: "r-…".
    QString remote(const QString& name) const;
    // Of an allowed folder's label: "f-…".
    QString folder(const QString& label) const;
    // Of a daily meter's label: "a-…".
    QString account(const QString& label) const;
    // Of a listed item's full path: "e-…".
    QString entry(const QString& path) const;

private:
    QString id(char16_t kind, const QString& value) const;
};

} // namespace RcloneKit
