#include "RcloneKit/Transfer/TransferTips.h"

#include "RcloneKit/Util/Format.h"

#include <QLocale>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace RcloneKit::Tip {

namespace {

// Worked out from the capacity here rather than read from the disk record, so the sentence always
// names the reserve the rule keeps.
QString keepClause(const DiskRoom::Disk& disk)
{
    const qint64 keep = std::clamp<qint64>(disk.capacity / 20, 0, DiskRoom::keepAtMost);
    return u"Ferrow keeps "_s + Format::bytes(keep) + u" free for this computer"_s;
}

QString almostFull(const DiskRoom::Disk& disk, const QString& end)
{
    return disk.name + u" is almost full: "_s + Format::bytes(disk.free) + u" free, and "_s +
           keepClause(disk) + u". "_s + end;
}

} // namespace

QString downloadRefusedNoRoom(const DiskRoom::Shortfall& shortfall)
{
    const DiskRoom::Disk& disk = shortfall.disk;
    const QString end = u"Free up space, or download to another disk."_s;
    if (shortfall.need == 0)
        return almostFull(disk, end);
    return u"Not enough space on "_s + disk.name + u": this download needs "_s +
           Format::bytes(shortfall.need) +
           (shortfall.ahead > 0 ? u" with the downloads already going"_s : QString()) + u", and it has "_s +
           Format::bytes(disk.free) + u" free ("_s + keepClause(disk) + u"). "_s + end;
}

QString downloadStoppedNoRoom(const DiskRoom::Shortfall& shortfall)
{
    const DiskRoom::Disk& disk = shortfall.disk;
    const QString end = u"Free up space, then start it again."_s;
    if (shortfall.need == 0)
        return almostFull(disk, end);
    return u"Not enough space on "_s + disk.name + u": "_s + Format::bytes(shortfall.need) +
           u" still to download"_s +
           (shortfall.ahead > 0 ? u" ("_s + Format::bytes(shortfall.ahead) + u" of it for other downloads)"_s
                                : QString()) +
           u", "_s + Format::bytes(disk.free) + u" free, and "_s + keepClause(disk) + u". "_s + end;
}

QString accountMeter(const MeterFigures& figures, int limitGB, const QDateTime& now, const QTimeZone& zone)
{
    const bool over = figures.isOver();
    QString text = u"This app uploaded "_s + Readout::usedNumber(figures.used, figures.cap) + u" of "_s +
                   Readout::gbNumber(figures.cap) + u" GB in the last 24 hours"_s;
    text += over ? u", "_s + Readout::gbNumber(figures.used - figures.cap) + u" GB over the limit."_s
                 : u", "_s + Readout::gbNumber(figures.cap - figures.used) + u" GB left."_s;
    if (over && figures.backUnderAt)
        text += u" It resets when enough uploads have aged out to be under the limit."_s;
    else if (!over && figures.oldestOutAt)
        text += u" It resets as the oldest upload stops counting."_s;
    if (figures.downloaded > 0)
        text += u" Downloaded "_s + Readout::gb(figures.downloaded) + u"."_s;
    if (figures.uploading)
        text += u" Uploading now."_s;
    if (figures.stopAt)
        text += u" Google said stop "_s + DayClock::stopWhen(*figures.stopAt, now, zone) + u"."_s;
    return text + u" Only this app is counted, so the real figure may differ. The limit is "_s +
           QString::number(limitGB) + u" GB."_s;
}

QString groupMeter(const QString& name, int limitGB)
{
    return name + u": what this app uploaded in the last 24 hours, against Google's "_s +
           QString::number(limitGB) + u" GB. An estimate; open a remote for the whole meter."_s;
}

QString meterScope(int limitGB, bool alone)
{
    const QString limit = QString::number(limitGB);
    if (alone)
        return u"Counts only what this app moved for this one remote, because its account is not known. "
               u"Other "
               u"remotes of the account and anything done elsewhere are not in it, so it is an estimate of the "_s +
               limit + u" GB limit."_s;
    return u"Counts only what this app uploaded or downloaded for this account in the last 24 hours. "
           u"Anything "
           u"done elsewhere is unknown, so this is an estimate of the "_s +
           limit + u" GB limit."_s;
}

QString meter(int limitGB, MeterMood mood)
{
    const QString limit = QString::number(limitGB);
    switch (mood) {
    case MeterMood::normal:
        return u"How much of the "_s + limit +
               u" GB upload limit this app has used in 24 hours. The real figure may be higher, because only "
               u"this app is counted."_s;
    case MeterMood::high:
        return u"Three quarters or more of the "_s + limit +
               u" GB estimate is used. The real figure may be higher, because only this app is counted."_s;
    case MeterMood::over:
        break;
    }
    return u"The estimate is over the "_s + limit +
           u" GB limit. Google lets the file that crosses it finish, then stops. Only this app is counted, "
           u"so "
           u"the real figure may differ."_s;
}

QString pinChoice(int filesAtOnce)
{
    return u"Always copy "_s + QString::number(filesAtOnce) + (filesAtOnce == 1 ? u" file"_s : u" files"_s) +
           u" at once to and from this remote. No test or upload changes it."_s;
}

QString pinMenu()
{
    return u"How many files this remote copies at once. Automatic starts from its tested number, and big "
           u"uploads "
           u"adjust it."_s;
}

QString pinAutomatic()
{
    return u"Start from the number the speed test or the last big upload found."_s;
}

QString rcloneFromOwn(const std::optional<QDateTime>& installedAt, const QTimeZone& zone)
{
    const QString first = u"Where the rclone in use came from."_s;
    if (!installedAt)
        return first;
    return first + u" It was put there on "_s + Format::dateTime(*installedAt, zone) + u"."_s;
}

QString to(const QString& destination)
{
    // Tabs and space separators go from both ends; line breaks stay.
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype from = 0;
    qsizetype until = destination.size();
    while (from < until && blank(destination.at(from)))
        ++from;
    while (until > from && blank(destination.at(until - 1)))
        --until;
    if (from == until)
        return u"Where to upload to, written remote:folder."_s;
    return u"Uploads to "_s + destination.mid(from, until - from);
}

QString speedTested(const QDate& on, std::optional<int> streamMbps, std::optional<int> streams, bool learned)
{
    const QLocale locale;
    QString text = (learned ? u"Learned from an upload on "_s : u"Tested on "_s) +
                   locale.toString(on, u"MMM d, yyyy"_s) + u"."_s;
    if (streamMbps)
        text += u" One file alone: "_s + locale.toString(*streamMbps) + u" Mbps."_s;
    if (streams)
        text += u" Downloads use "_s + QString::number(*streams) +
                (*streams == 1 ? u" stream"_s : u" streams"_s) + u"."_s;
    return text + u" Run the test again after a move to another line."_s;
}

QString clashList(const QStringList& names, qint64 total)
{
    QString text = names.join(u'\n');
    if (names.size() < total)
        text += u"\nand "_s + Format::number(total - names.size()) + u" more"_s;
    return text;
}

} // namespace RcloneKit::Tip
