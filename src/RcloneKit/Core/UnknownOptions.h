#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Core/RcloneService.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The user's extra options that the rclone in use does not take: asked of rclone where they are
// typed, and named with their setting where a run fails because of one, so that nobody is left with
// rclone's bare "unknown flag" line for every run.
namespace UnknownOptions {

// The flag rclone's text says it does not know ("unknown flag: --x", "unknown shorthand flag: 'x' in
// -x", or a sentence of this namespace), as "--x" or "-x"; none when the text says no such thing.
std::optional<QString> flagIn(const QString& text);

// The sentence for a run that failed because rclone does not know `flag`, which none of the user's
// options holds.
QString sentence(const QString& flag);

// Settings ▸ Defaults' name for the options of the set: "Default rclone options", "Default download
// options", "Default upload options".
QString settingName(FlagSet set);

// Which of the user's sets in `settings` holds `flag` (alone, or as "flag=value"): the options for
// every run first; none when neither the every-run options nor those of `used` hold it.
std::optional<FlagSet> holder(const RcloneSettings& settings, FlagSet used, const QString& flag);

// The sentence for a run that failed because rclone does not know `flag` of the set.
QString runSentence(const QString& flag, FlagSet set);

// What rclone says of these words as options of the set's runs (the every-run ones with any command,
// the download and upload ones with "copy"): none when it takes them, else the sentence to show
// under the field ("--exclude needs a value." for a flag at the end without its value). One run that
// only parses the words and prints its help ("--help", put where no word can take it for a value);
// nothing starts, is listed, copied or changed, no file is written and no port opened, and none of
// the user's saved options is added. Words that hold a refused flag (RefusedFlags) are never run and
// get none: the field refuses them itself. A run that cannot start says nothing: the words are not
// to blame. Throws CancellationError when `token` is cancelled.
QCoro::Task<std::optional<QString>> check(RcloneService service, FlagSet set, QStringList words,
                                          CancelToken token = {});

} // namespace UnknownOptions

} // namespace RcloneKit
