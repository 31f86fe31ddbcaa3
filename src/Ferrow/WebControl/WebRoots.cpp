/*
 * Gathers the places on this computer and turns them into one listing of folders. list() looks up
 * the home's places on a disk thread, then the volumes, joins the two and passes them to
 * listing(). The roots it works from come from the caller; standard() builds the usual set.
 */
#include "Ferrow/WebControl/WebRoots.h"

#include "Ferrow/Browser/DeviceList.h"
#include "RcloneKit/Listing/LocalListing.h"
#include "RcloneKit/Util/DiskThreads.h"

#include <QStandardPaths>
#include <QStorageInfo>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace Ferrow::WebRoots {

using namespace RcloneKit;

namespace {

const QString kDisplay = u"This computer"_s;

} // namespace

DeviceRoots standard()
{
    DeviceRoots out = DeviceRoots::standard();
    // Emptied first, so the six locations below are the only folders and keep this order.
    out.folders.clear();
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                                QStandardPaths::DownloadLocation, QStandardPaths::MoviesLocation,
                                QStandardPaths::MusicLocation, QStandardPaths::PicturesLocation})
        out.folders.append(QStandardPaths::writableLocation(location));
    const QString label = QStorageInfo::root().name();
    out.startName = label.isEmpty() ? kDisplay : label;
    return out;
}

WebListing listing(const QList<DevicePlace>& places)
{
    WebListing out;
    out.display = kDisplay;
    out.entries.reserve(places.size());
    for (const DevicePlace& place : places)
        out.entries.append(WebEntry{place.name, place.path, true, std::nullopt, std::nullopt});
    return out;
}

QCoro::Task<WebListing> list(ContinuousClock& clock, DeviceRoots roots)
{
    WebListing late;
    late.display = kDisplay;
    late.error = LocalListing::lateWords();
    // Home and its folders share the home's disk; when it does not answer there is nothing to start from.
    std::function<std::optional<QList<DevicePlace>>()> lookHome = [roots] {
        return std::optional(MacDevices::homePlaces(roots));
    };
    // The optional tells no answer from an answer with no places: an empty list still counts as
    // home having answered.
    const std::optional<QList<DevicePlace>> none;
    const QString homePath = roots.home;
    const std::optional<QList<DevicePlace>> home =
        co_await DiskThreads::call<std::optional<QList<DevicePlace>>>(clock, homePath, std::move(lookHome),
                                                                      none);
    // Leaves before the volumes are looked for, so a silent home disk yields the error alone even
    // when other disks would answer.
    if (!home)
        co_return late;
    const QList<DevicePlace> volumes = co_await lookForVolumes(clock, roots);
    const WebListing out = listing(MacDevices::joined(*home, volumes));
    co_return out;
}

} // namespace Ferrow::WebRoots
