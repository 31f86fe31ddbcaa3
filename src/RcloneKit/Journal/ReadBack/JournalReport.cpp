#include "RcloneKit/Journal/ReadBack/JournalReport.h"

#include "RcloneKit/Journal/ReadBack/JournalReportBuilder.h"
#include "RcloneKit/Util/PrivateFolder.h"
#include "RcloneKit/Util/TextMeasure.h"

#include <QDir>
#include <QFile>
#include <QLatin1StringView>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

constexpr int kTail = 120;
constexpr int kKeptReports = 5;
constexpr qsizetype kLineLimit = 110;
constexpr qsizetype kNoteLimit = 80;

// The fields that tell one problem from another, in the order they are written.
constexpr const char* kSignatureKeys[] = {"state", "cause",    "verb", "status", "kind",  "code",
                                          "what",  "previous", "step", "why",    "result"};

// One text with the event name and each telling field; `field` answers for a key.
template <typename Field> QString signatureOf(QString full, const Field& field)
{
    QString out = std::move(full);
    bool any = false;
    for (const char* key : kSignatureKeys) {
        if (const std::optional<QString> value = field(QByteArrayView(key))) {
            out += u' ' + QLatin1StringView(key) + u'=' + *value;
            any = true;
        }
    }
    if (!any) {
        std::optional<QString> text = field(QByteArrayView("note"));
        if (!text)
            text = field(QByteArrayView("message"));
        if (text) {
            bool wasCut = false;
            const QString head = TextMeasure::firstCharacters(*text, kNoteLimit, &wasCut);
            out += u' ' + (wasCut ? head + u"..."_s : head);
        }
    }
    return out;
}

// "report-20261216-234040.txt" and nothing else: only the files this code writes are ever pruned.
bool isReportName(const QString& name)
{
    if (name.size() != 26 || !name.startsWith(u"report-"_s) || !name.endsWith(u".txt"_s) || name[15] != u'-')
        return false;
    for (qsizetype i = 7; i < 22; ++i) {
        if (i != 15 && (name[i] < u'0' || name[i] > u'9'))
            return false;
    }
    return true;
}

QString fileStamp(const QDateTime& now)
{
    const qint64 ms = now.toMSecsSinceEpoch();
    const time_t t = time_t(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    ::tzset();
    struct tm local {};
    localtime_r(&t, &local);
    char buffer[40];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(buffer, n);
}

} // namespace

JournalReportError::JournalReportError(Step step, QString path, QString reason)
    : m_step(step), m_path(std::move(path)), m_reason(std::move(reason)),
      m_what((word() + u": "_s + m_reason).toUtf8())
{}

QString JournalReportError::word() const
{
    return m_step == Step::folder ? u"report_folder"_s : u"report_file"_s;
}

QString JournalReportError::sentence() const
{
    if (m_step == Step::folder)
        return u"The folder for the report could not be made: "_s + m_reason;
    return u"The report could not be saved: "_s + m_reason;
}

JournalReport::Freezes::Freezes(const QList<JournalEntry>& entries)
{
    JournalReportBuilder builder(0);
    for (const JournalEntry& e : entries)
        builder.add(e);
    *this = builder.freezes();
}

QString JournalReport::make(const QList<JournalEntry>& entries, const QDateTime& now,
                            const QString& appVersion, int tail)
{
    JournalReportBuilder builder(tail);
    for (const JournalEntry& e : entries)
        builder.add(e);
    return builder.text(now, appVersion);
}

QString JournalReport::write(const QString& folder, const QString& appVersion, const QDateTime& now)
{
    const QString text =
        JournalReportBuilder::read(folder, JournalReader::Limits(), kTail).text(now, appVersion);

    if (!PrivateFolder::makePrivate(folder))
        throw JournalReportError(JournalReportError::Step::folder, folder,
                                 QString::fromLocal8Bit(std::strerror(errno)));
    const QString path = folder + u"/report-"_s + fileStamp(now) + u".txt"_s;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw JournalReportError(JournalReportError::Step::file, path, file.errorString());
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw JournalReportError(JournalReportError::Step::file, path, file.errorString());

    QStringList reports;
    for (const QString& name :
         QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (isReportName(name))
            reports << name;
    }
    std::sort(reports.begin(), reports.end());
    for (qsizetype i = 0; i < reports.size() - kKeptReports; ++i)
        QFile::remove(folder + u'/' + reports[i]);
    return path;
}

QString JournalReport::signature(const JournalEntry& entry)
{
    return signatureOf(entry.full(), [&](QByteArrayView key) -> std::optional<QString> {
        const QLatin1StringView wanted(key.data(), key.size());
        for (const JournalEntry::Field& f : entry.fields) {
            if (f.key == wanted)
                return f.value;
        }
        return std::nullopt;
    });
}

QString JournalReport::signature(const JournalLineView& line)
{
    JournalLineFields fields;
    fields.read(line);
    return signature(line, fields);
}

QString JournalReport::signature(const JournalLineView& line, const JournalLineFields& fields)
{
    return signatureOf(line.full(), [&](QByteArrayView key) { return fields.field(key); });
}

QStringList JournalReport::wrap(const QStringList& items)
{
    QStringList lines;
    const QString indent = u"  "_s;
    QString current = indent;
    qsizetype length = indent.size();
    for (const QString& item : items) {
        const qsizetype size = TextMeasure::characterCount(item);
        if (length + size > kLineLimit) {
            if (current != indent)
                lines << current;
            current = indent;
            length = indent.size();
        }
        current += item + u' ';
        length += size + 1;
    }
    if (!current.trimmed().isEmpty())
        lines << current;
    return lines;
}

QString JournalReport::duration(double seconds)
{
    if (seconds < 90)
        return QString::number(qint64(std::trunc(seconds))) + u" s"_s;
    if (seconds < 5400)
        return QString::number(qint64(std::trunc(seconds / 60))) + u" min"_s;
    return QString::asprintf("%.1f h", seconds / 3600);
}

} // namespace RcloneKit
