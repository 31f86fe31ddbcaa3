#pragma once

#include "RcloneKit/Net/AllowedHosts.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit::AccountPictureRules {

// Which picture addresses may ever be fetched, the file key of an account and the mark of an
// address. The thumbnail step needs an image library and lives with the application.

// The largest picture, both as downloaded and as handed to the thumbnail step.
inline constexpr qint64 maxBytes = 2'097'152;
// The longest picture address, in characters.
inline constexpr qsizetype maxAddress = 1000;
// The largest width or height of a stored thumbnail, in pixels.
inline constexpr int side = 128;

// Google's image domain, Dropbox's own domain and Dropbox's user-content domain.
QStringList allowedHosts();
// https on port 443 (or none), no user name or password, a host that is one of allowedHosts() or lies
// below one of them.
AllowedHosts hostRule();

// The rule on the address as written: the scheme exactly "https".
bool isAllowed(const QString& address);

// The trimmed address when it may be fetched: at most maxAddress characters, no blank, line break or
// control character inside, and allowed; else nothing. Every picture address of an account answer
// goes through here, so a stored account only ever holds accepted addresses.
std::optional<QString> accepted(const std::optional<QString>& address);

// 24 lower-case hexadecimal characters: the first 12 bytes of the SHA-256 of the trimmed,
// lower-cased address, so two spellings of one account share one file.
QString key(const QString& email);

// 16 lower-case hexadecimal characters: the first 8 bytes of the SHA-256 of the address exactly as
// given, so any change of the address shows.
QString mark(const QString& address);

} // namespace RcloneKit::AccountPictureRules
