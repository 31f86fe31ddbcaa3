#include "Ferrow/SettingsWindow/ImportOffer.h"

#include "RcloneKit/Core/RefusedFlags.h"

using namespace Qt::StringLiterals;

namespace Ferrow::ImportOffer {

namespace {

QString leftOut(const QString& word)
{
    return u"Left out: %1 would break or open up every rclone run."_s.arg(word);
}

} // namespace

QList<Line> lines(const RcloneBrowserSettings& found)
{
    QList<Line> out;
    const auto path = [&out](const QString& label, const QString& value) {
        if (!value.isEmpty())
            out.append({label, value, true, false});
    };
    const auto options = [&out](const QString& label, const QString& value) {
        if (value.isEmpty())
            return;
        if (const std::optional<QString> word = RcloneKit::RefusedFlags::firstIn(value))
            out.append({label, leftOut(*word), false, true});
        else
            out.append({label, value, true, false});
    };
    path(u"Config file"_s, found.configPath);
    path(u"Download to"_s, found.downloadFolder);
    path(u"Upload from"_s, found.uploadFolder);
    options(u"Every run"_s, found.rcloneOptions);
    options(u"Downloads"_s, found.downloadOptions);
    options(u"Uploads"_s, found.uploadOptions);
    if (found.transfers)
        out.append({u"At once"_s, u"%1 files per transfer"_s.arg(*found.transfers), false, false});
    return out;
}

RcloneBrowserSettings adoptable(const RcloneBrowserSettings& found)
{
    RcloneBrowserSettings out = found;
    for (QString* text : {&out.rcloneOptions, &out.downloadOptions, &out.uploadOptions})
        if (RcloneKit::RefusedFlags::firstIn(*text))
            text->clear();
    return out;
}

} // namespace Ferrow::ImportOffer
