#pragma once

#include "RcloneKit/Transfer/UploadOptions.h"
#include "RcloneKit/Transfer/UploadSummary.h"

namespace RcloneKit::UploadFlow {

// What an upload task does after a pass: let the remote settle and run a check pass, wait for its
// folders to go quiet and send once more, or go on to its end (kept files, checksums, names, report).
enum class Step { checkAgain, waitAndSendAgain, finish };

// The step after the pass numbered `number` (the first is 1, the send-again pass counts too). A
// failed pass finishes; checks come after the first pass whatever it sent, and after a later one only
// when it sent something, at most `maxChecks` of them; a task sends again once at most, when checks
// no longer apply and its folders changed under an incomplete pass. Pure.
Step after(const PassResult& pass, qint64 number, const UploadOptions& options, bool againUsed);

} // namespace RcloneKit::UploadFlow
