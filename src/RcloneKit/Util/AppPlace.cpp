#include "RcloneKit/Util/AppPlace.h"

#include <algorithm>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

bool startsWithAny(const QString& path, std::initializer_list<QString> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString& prefix) { return path.startsWith(prefix); });
}

} // namespace

QString AppPlace::word(const QString& path, const QString& home)
{
    // An AppImage runs from a mount of its own in the temporary folder, which says nothing of
    // where the user keeps it.
    if (path.contains(u"/.mount_"_s))
        return u"translocated"_s;
    if (startsWithAny(path, {u"/usr/"_s, u"/opt/"_s, u"/snap/"_s, u"/app/"_s}))
        return u"applications"_s;
    if (!home.isEmpty() &&
        startsWithAny(path, {home + u"/.local/"_s, home + u"/Applications/"_s, home + u"/bin/"_s}))
        return u"user_applications"_s;
    if (startsWithAny(path, {u"/media/"_s, u"/run/media/"_s, u"/mnt/"_s}))
        return u"volume"_s;
    // No closing slash, so that a folder such as "/tmp2" counts as well.
    if (startsWithAny(path, {u"/tmp"_s, u"/var/tmp"_s, u"/dev/shm/"_s}))
        return u"tmp"_s;
    if (!home.isEmpty() && path.startsWith(home + u"/Downloads/"_s))
        return u"downloads"_s;
    return u"other"_s;
}

} // namespace RcloneKit
