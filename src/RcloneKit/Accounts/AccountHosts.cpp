/*
 * Turns build-time string macros into the host names for account lookups and pictures; a build
 * that leaves one undefined stops at its #error.
 */
#include "RcloneKit/Accounts/AccountHosts.h"

#ifndef FERROW_GOOGLE_API_HOST
#error "FERROW_GOOGLE_API_HOST is set by the build"
#endif
#ifndef FERROW_DROPBOX_API_HOST
#error "FERROW_DROPBOX_API_HOST is set by the build"
#endif
#ifndef FERROW_PICTURE_HOSTS
#error "FERROW_PICTURE_HOSTS is set by the build"
#endif

namespace RcloneKit::AccountHosts {

QString googleApi()
{
    return QStringLiteral(FERROW_GOOGLE_API_HOST);
}

QString dropboxApi()
{
    return QStringLiteral(FERROW_DROPBOX_API_HOST);
}

QStringList pictures()
{
    // The macro holds one comma-separated string; empty parts are dropped, so a trailing comma
    // adds no empty host.
    return QStringLiteral(FERROW_PICTURE_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace RcloneKit::AccountHosts
