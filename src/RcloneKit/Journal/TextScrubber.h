#pragma once

// Scrubs text nobody chose for the journal (error output, service answers, argument lists) of
// secrets, addresses, remote names and paths. It works from one redactor's tables and asks that
// redactor for tags and path shapes, so a scrubbed text names things as the rest of its line does.

#include "RcloneKit/Journal/JournalRedactor.h"

#include <QString>
#include <QStringList>

namespace RcloneKit {

class TextScrubber final {
public:
    // Borrows the redactor, which must outlive the scrubber.
    explicit TextScrubber(const JournalRedactor& redactor);

    // Free text scrubbed of secrets, addresses, names and paths, cut to `limit` characters.
    QString message(const QString& text, int limit) const;
    // A command line that keeps only its verbs, switches and plain option values.
    QString arguments(const QStringList& args) const;
    // Remote names in free text replaced by their tags.
    QString namedRemotes(const QString& text) const;

private:
    // The configured servers' host names replaced by "<host>": the dotted ones (and their
    // subdomains) wherever they stand, the one-word ones only where they stand as a host.
    QString hosts(const QString& text, bool bare) const;

    const JournalRedactor& m_redactor;
    const JournalRedactor::Tables& m_tables;
};

} // namespace RcloneKit
