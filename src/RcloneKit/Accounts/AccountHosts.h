#pragma once

#include <QString>
#include <QStringList>

namespace RcloneKit::AccountHosts {

// The services' hosts, set when the program is built (they default to the services' own).
// The account lookups speak only to the two API hosts.
QString googleApi();
QString dropboxApi();
// Pictures come only from these domains or from hosts below them, in this order: Google's image
// domain, Dropbox's own domain, Dropbox's user-content domain.
QStringList pictures();

} // namespace RcloneKit::AccountHosts
