/*
 * Turns one event into one line of journal text. format sets the time stamp, process id, level and
 * event name first, then a key=value pair for each field; the redactor renders a value before
 * quote sees it, so the escaping applies to the final text. The functions keep no state between
 * calls.
 */
#include "RcloneKit/Journal/JournalLine.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace RcloneKit::JournalLine {

QString key(const QString& key)
{
    if (key.isEmpty())
        return u"_"_s;
    QString out;
    int taken = 0;
    // Counting by scalar value makes a character outside the BMP one "_" instead of two, and it
    // uses up one of the 24 places.
    for (char32_t c : key.toUcs4()) {
        if (taken++ == 24)
            break;
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                          c == u'_' || c == u'.';
        out += keep ? QChar(char16_t(c)) : QChar(u'_');
    }
    return out;
}

QString quote(const QString& value)
{
    const bool bare = !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
        return c == u' ' || c == u'"' || c == u'=' || c == u'\\' || c == u'\n';
    });
    if (bare)
        return value;
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (QChar c : value) {
        if (c == u'\\')
            out += u"\\\\"_s;
        else if (c == u'"')
            out += u"\\\""_s;
        else if (c == u'\n')
            out += u"\\n"_s;
        else
            out += c;
    }
    out += u'"';
    return out;
}

QString stamp(const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    // Rounds down for times before 1970 too, so that millis stays within 0 to 999: for ms = -1,
    // secs is -1 and millis is 999, where plain division would give 0 and -1.
    const qint64 secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const int millis = int(ms - secs * 1000);
    const time_t t = time_t(secs);
    struct tm local {};
    localtime_r(&t, &local);
    const long offset = local.tm_gmtoff;
    // The sign is printed on its own, so the divisions work on the absolute offset: -12600 gives
    // "-03:30".
    const long absOffset = offset < 0 ? -offset : offset;
    char buffer[48];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                local.tm_min, local.tm_sec, millis, offset < 0 ? '-' : '+', absOffset / 3600,
                                (absOffset % 3600) / 60);
    return QString::fromLatin1(buffer, n);
}

QString format(const JournalEvent& event, const JournalRedactor& redactor, qint64 pid, bool context)
{
    QString text = stamp(event.time);
    text += u" ["_s + QString::number(pid) + u"] "_s;
    text += word(event.level);
    text += u' ' + word(event.area) + u'.' + event.name;
    bool hasServerKey = false;
    for (const JournalField& field : event.fields) {
        text += u' ' + key(field.key) + u'=' + quote(redactor.render(field.value));
        hasServerKey = hasServerKey || field.key == u"server";
    }
    // The servers behind the event's remotes are added only when no field already has the key
    // "server", so this step cannot write that key a second time.
    if (!hasServerKey) {
        const QStringList servers = redactor.servers(event.fields);
        if (!servers.isEmpty())
            text += u" server="_s + quote(servers.join(u','));
    }
    if (context)
        text += u" ctx=1"_s;
    return text;
}

} // namespace RcloneKit::JournalLine
