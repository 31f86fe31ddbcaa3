#pragma once

#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace Ferrow::SelfTest {

// The report's lines of what the launch loaded: the remotes, the configuration, their facts, how the
// sidebar groups them and what the account pictures gave. They only describe; none is a problem.
// On a real configuration the words that could name the user's files stay out.
namespace Lines {

// "remotes 3".
QString remotes(int count);
// "locked=false error=none config=none"; with `real` an error reads "yes, its words are not written
// here" and a configuration path "found".
QString configuration(bool locked, const std::optional<QString>& error,
                      const std::optional<QString>& configFile, bool real);
// "facts: 3 of 3 remotes read; by type drive=2 sftp=1; shared drives=1 one-folder=0 with
// description=1 with host=1", every count over the facts.
QString facts(const QHash<QString, RcloneKit::RemoteFacts>& facts, int remotes);
// "sidebar: 2 services; accounts in each 2,0; remotes with no account 1".
QString sidebar(const QList<RcloneKit::ServiceGroup>& groups);
QString pictures(int people, int withAddress, int readAsImages);

} // namespace Lines

} // namespace Ferrow::SelfTest
