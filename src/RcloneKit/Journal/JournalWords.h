#pragma once

// Journal words and field groups of the engine's shared types. Each type's journal form lives here,
// next to the journal, so that every event spells a type the same way.

#include "RcloneKit/Journal/JournalTypes.h"

namespace RcloneKit {

class AccountFailure;
class RcloneCause;
class RcloneError;
struct TransferStats;
struct JobPlan;
struct RcloneInstall;

namespace JournalWords {

// "could_not_start", "failed", "sign_in_expired", …: the values a case carries never enter it.
QString of(const RcloneError& error);
// "denied_" and the first 40 characters of the service's reason, or the case's word; several cases
// share "other".
QString of(const AccountFailure& failure);
// "sign_in_expired", "client_refused", "checksum_mismatch", "offline".
QString of(const RcloneCause& cause);

// id, kind, files (-1 without a files-from list), src, dst, records, keeps, cmd.
JournalFields fields(const JobPlan& plan);
// bytes, total, speed (whole bytes per second), files, of, checks, errors, moving (files in flight), secs.
JournalFields fields(const TransferStats& stats);
// version, place ("app_copy", "homebrew", "usr_local", "system", "other"), arch.
JournalFields fields(const RcloneInstall& install);

} // namespace JournalWords

} // namespace RcloneKit
