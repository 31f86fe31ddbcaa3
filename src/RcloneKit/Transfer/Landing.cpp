#include "RcloneKit/Transfer/Landing.h"

#include "RcloneKit/Transfer/UploadJson.h"
#include "RcloneKit/Util/Format.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

QString lowered(const std::optional<QString>& type)
{
    return type ? type->toLower() : QString();
}

bool caseBlind(const std::optional<QString>& type)
{
    const QString t = lowered(type);
    return type && (t == u"dropbox"_s || t == u"local"_s || t == u"sftp"_s);
}

bool equalText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace

RemoteLocation Landing::place(const RemoteLocation& destination) const
{
    QString joined;
    if (destination.path.isEmpty())
        joined = folder;
    else if (destination.path == u"/"_s)
        joined = u'/' + folder;
    else
        joined = destination.path + u'/' + folder;
    return RemoteLocation(destination.remote, joined, destination.sharedWithMe);
}

QJsonObject Landing::toJson() const
{
    return {{u"item"_s, item},
            {u"name"_s, name},
            {u"folder"_s, folder},
            {u"way"_s, word(way)},
            {u"fresh"_s, fresh}};
}

std::optional<Landing> Landing::fromJson(const QJsonObject& object)
{
    using UploadJson::required;
    Landing landing;
    QString wayWord;
    if (!required(object, "item"_L1, landing.item) || !required(object, "name"_L1, landing.name) ||
        !required(object, "folder"_L1, landing.folder) || !required(object, "way"_L1, wayWord) ||
        !required(object, "fresh"_L1, landing.fresh))
        return std::nullopt;
    const std::optional<Way> way = fromWord<Way>(wayWord);
    // A folder name that is empty or leaves its destination would send the files elsewhere.
    if (!way || landing.name.isEmpty() || landing.folder.isEmpty() || landing.folder.contains(u'/') ||
        landing.folder == u".."_s || landing.folder == u"."_s)
        return std::nullopt;
    landing.way = *way;
    return landing;
}

namespace UploadLanding {

const QString& suffix()
{
    static const QString text = u" STILL UPLOADING"_s;
    return text;
}

const QString& noteName()
{
    static const QString text = u"!STILL UPLOADING.txt"_s;
    return text;
}

const QString& failedSuffix()
{
    static const QString text = u" UPLOAD FAILED"_s;
    return text;
}

QString temporary(const QString& name)
{
    return name + suffix();
}

bool allows(const std::optional<QString>& type)
{
    const QString t = lowered(type);
    return type && (t == u"drive"_s || t == u"dropbox"_s || t == u"sftp"_s || t == u"local"_s);
}

bool same(const QString& a, const QString& b, const std::optional<QString>& type)
{
    if (!caseBlind(type))
        return equalText(a, b);
    return a.compare(b, Qt::CaseInsensitive) == 0 ||
           a.normalized(QString::NormalizationForm_C)
                   .compare(b.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive) == 0;
}

std::optional<QString> found(const QString& name, const QStringList& listed,
                             const std::optional<QString>& type)
{
    for (const QString& entry : listed)
        if (same(entry, name, type))
            return entry;
    return std::nullopt;
}

std::optional<QString> foundOwn(const QString& temporaryName, const QStringList& listed,
                                const std::optional<QString>& type)
{
    if (lowered(type) != u"sftp"_s)
        return found(temporaryName, listed, type);
    for (const QString& entry : listed)
        if (equalText(entry, temporaryName))
            return entry;
    return std::nullopt;
}

Choice decide(const QString& name, const QStringList& there, const std::optional<QString>& type, qint64 files)
{
    const QString temp = temporary(name);
    if (const std::optional<QString> own = foundOwn(temp, there, type))
        return Choice::goOn(*own);
    if (found(name, there, type) || found(temp, there, type))
        return Choice::note(u"exists"_s);
    if (!allows(type))
        return Choice::note(u"kind"_s);
    if (temp.toUtf8().size() > maxNameBytes)
        return Choice::note(u"long"_s);
    if (lowered(type) == u"dropbox"_s && files >= dropboxMostFiles)
        return Choice::note(u"big"_s);
    return Choice::tryTitle();
}

QString noteText(const QDateTime& started, const QTimeZone& zone)
{
    return u"This folder is still uploading. Ferrow started it on "_s + Format::dateTime(started, zone) +
           u". A report replaces this note when every file is checked.\n"_s;
}

QString finishedText(const QDateTime& finished, const QTimeZone& zone)
{
    return u"This upload finished on "_s + Format::dateTime(finished, zone) + u".\n"_s;
}

QString stoppedText(const QDateTime& stopped, const QTimeZone& zone)
{
    return u"This upload was stopped on "_s + Format::dateTime(stopped, zone) +
           u" before every file arrived. What is here may be incomplete.\n"_s;
}

QString failedText(const QDateTime& failed, const QTimeZone& zone)
{
    return u"This upload failed on "_s + Format::dateTime(failed, zone) +
           u" before every file arrived. What is here may be incomplete.\n"_s;
}

QString quitText(const QDateTime& stopped, const QTimeZone& zone)
{
    return u"This upload stopped on "_s + Format::dateTime(stopped, zone) +
           u" when Ferrow was quit. It goes on the next time Ferrow is opened.\n"_s;
}

} // namespace UploadLanding

} // namespace RcloneKit
