// The text of the diagnostic report, made from what a JournalReportBuilder gathered.

#include "RcloneKit/Journal/ReadBack/JournalLineView.h"
#include "RcloneKit/Journal/ReadBack/JournalReportBuilder.h"
#include "RcloneKit/Util/Format.h"
#include "RcloneKit/Util/TextMeasure.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

constexpr int kGroups = 25;
constexpr int kFailedKinds = 10;
constexpr int kReasons = 6;
constexpr qsizetype kProblemRaw = 420;
constexpr qsizetype kEndRaw = 320;
constexpr qsizetype kReason = 200;

// "yyyy-MM-dd HH:mm:ss" in this computer's time zone.
QString localTime(qint64 ms)
{
    const qint64 secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    const time_t t = time_t(secs);
    struct tm local {};
    localtime_r(&t, &local);
    char buffer[40];
    const int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(buffer, n);
}

QString cut(const QString& text, qsizetype count)
{
    bool wasCut = false;
    const QString head = TextMeasure::firstCharacters(text, count, &wasCut);
    return wasCut ? head + u"..."_s : head;
}

QString num(qint64 n)
{
    return QString::number(n);
}

// Unicode scalar order, not UTF-16 order.
bool scalarLess(const QString& a, const QString& b)
{
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// "done 3, failed 1": by name in ascending order.
QString byName(const QHash<QString, qint64>& counts)
{
    QStringList names = counts.keys();
    std::sort(names.begin(), names.end(), scalarLess);
    QStringList parts;
    for (const QString& name : names)
        parts << name + u' ' + num(counts.value(name));
    return parts.join(u", "_s);
}

// Largest count first; equal counts by name, so the same journal always gives the same report.
QList<QPair<QString, qint64>> byCount(const QHash<QString, qint64>& counts, int most)
{
    QList<QPair<QString, qint64>> list;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        list.append({it.key(), it.value()});
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : scalarLess(a.first, b.first);
    });
    if (list.size() > most)
        list.resize(most);
    return list;
}

// A journal line as the report quotes it. The journal keeps the keys and words its lines were written
// with; the reader is told what they mean on this system: "system" for the launch line's "macos", no
// "rosetta" (there is no translation layer to speak of), and "local" for this computer's side of a
// panel and its places ("side=mac", "mac:/d2"). Quoted values are free text and stay as they are.
QString rawText(const QByteArray& raw)
{
    if (!JournalLineView::isUtf8(raw))
        return QString::fromUtf8(raw);
    const std::optional<JournalLineView> line = JournalLineView::parse(raw);
    if (!line)
        return QString::fromUtf8(raw);
    const char* base = raw.constData();
    QByteArray out;
    out.reserve(raw.size());
    qsizetype copied = 0;
    const auto copyTo = [&](qsizetype end) {
        out.append(base + copied, end - copied);
        copied = end;
    };
    qsizetype at = 0;
    JournalLineView::Field f;
    while (line->next(at, f)) {
        const qsizetype keyAt = f.key.data() - base;
        if (f.key == "macos") {
            copyTo(keyAt);
            out.append("system");
            copied = keyAt + f.key.size();
            continue;
        }
        if (f.value.data() == nullptr)
            continue;
        const qsizetype valueAt = f.value.data() - base;
        const qsizetype valueEnd = valueAt + f.value.size() + (f.quoted ? 1 : 0);
        if (f.key == "rosetta") {
            copyTo(keyAt > 0 && base[keyAt - 1] == ' ' ? keyAt - 1 : keyAt);
            copied = std::min<qsizetype>(valueEnd, raw.size());
        } else if (f.quoted) {
            continue;
        } else if (f.key == "side" && f.value == "mac") {
            copyTo(valueAt);
            out.append("local");
            copied = valueEnd;
        } else if (f.value.startsWith("mac:")) {
            copyTo(valueAt);
            out.append("local");
            copied = valueAt + 3;
        }
    }
    copyTo(raw.size());
    return QString::fromUtf8(out);
}

} // namespace

QString JournalReportBuilder::text(const QDateTime& now, const QString& appVersion) const
{
    ::tzset();
    QStringList out;

    out << u"Ferrow diagnostic report"_s;
    QString made = u"Made "_s + localTime(now.toMSecsSinceEpoch());
    if (!appVersion.isEmpty())
        made += u" by Ferrow "_s + appVersion;
    out << made + u", from "_s + num(m_count) + u" log lines."_s;
    out << u"No remote, file, folder, person or address is named anywhere in it. A remote is a tag such as "
           u"drive~3fa9c1 (its kind, then six characters of a fingerprint of its name)."_s;
    out << QString();

    // This computer and this app.
    if (m_runs.empty()) {
        out << u"There is no launch line in the log yet."_s << QString();
    } else {
        const Run& newest = m_runs.back();
        out << u"THIS COMPUTER AND THIS APP (from the launch at "_s + localTime(newest.launchMs) + u')';
        QStringList items;
        for (const JournalEntry::Field& f : newest.fields) {
            if (f.key == u"launch"_s || f.key == u"previous"_s || f.key == u"previous_launch"_s)
                continue;
            // The launch line keeps its stored keys; the reader is told what they hold on this system:
            // the operating system's name and version, and no translation layer to speak of.
            if (f.key == u"rosetta"_s)
                continue;
            items << (f.key == u"macos"_s ? u"system"_s : f.key) + u'=' + f.value;
        }
        out << JournalReport::wrap(items) << QString();
    }

    // Runs.
    out << u"RUNS (newest first)"_s;
    for (auto it = m_runs.rbegin(); it != m_runs.rend(); ++it) {
        const Run& run = *it;
        auto field = [&](const QString& key) -> std::optional<QString> {
            for (const JournalEntry::Field& f : run.fields) {
                if (f.key == key)
                    return f.value;
            }
            return std::nullopt;
        };
        QString end;
        if (run.quit)
            end = u"quit at "_s + localTime(run.quitMs) + u" ("_s + run.quitReason.value_or(u"quit"_s) + u')';
        else if (run.index == m_runCount - 1)
            end = u"still running, or ended without a quit"_s;
        else
            end = u"ended without a quit (crash, force quit or power loss)"_s;
        out << u"  "_s + localTime(run.launchMs) + u" launch "_s + field(u"launch"_s).value_or(u"?"_s) +
                   u" v"_s + field(u"app"_s).value_or(u"?"_s) + u" for "_s +
                   JournalReport::duration(double(run.lastMs - run.launchMs) / 1000.0) + u": "_s +
                   num(run.errors) + u" errors, "_s + num(run.warnings) + u" warnings; previous run: "_s +
                   field(u"previous"_s).value_or(u"?"_s) + u"; "_s + end;
    }
    out << QString();

    // What went wrong.
    out << u"WHAT WENT WRONG ("_s + num(m_problems) + u" warnings and errors; newest group first)"_s;
    if (m_problems == 0)
        out << u"  nothing"_s;
    QList<QPair<QString, const Group*>> groups;
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it)
        groups.append({it.key(), &it.value()});
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.second->lastMs != b.second->lastMs ? a.second->lastMs > b.second->lastMs
                                                    : a.second->lastSeq > b.second->lastSeq;
    });
    if (groups.size() > kGroups)
        groups.resize(kGroups);
    for (const auto& [sig, group] : groups) {
        out << u"  ["_s + (group->error ? u"ERROR"_s : u"WARN"_s) + u" x"_s + num(group->count) + u"] "_s +
                   sig + u"   first "_s + localTime(group->firstMs) + u", last "_s + localTime(group->lastMs);
        out << u"      "_s + cut(rawText(group->lastRaw), kProblemRaw);
    }
    if (m_dropped)
        out << u"  the burst limit left out "_s + num(m_droppedLines) +
                   u" repeated lines (journal.dropped)"_s;
    out << QString();

    // rclone commands.
    out << u"RCLONE COMMANDS (those that failed, were slow, or came just before a problem: "_s +
               num(m_commands) + u" lines, "_s + num(m_failedCommands) + u" failed)"_s;
    for (const auto& [kind, count] : byCount(m_failedKinds, kFailedKinds))
        out << u"  x"_s + num(count) + u' ' + kind;
    for (const Slow& slow : m_slow)
        out << u"  slow: "_s + slow.verb + u" took "_s + num(slow.ms) + u" ms at "_s + localTime(slow.atMs);
    out << QString();

    // Transfers.
    out << u"TRANSFERS ("_s + num(m_starts) + u" started, "_s + num(m_ends) + u" ended)"_s;
    out << u"  "_s + (m_endStates.isEmpty() ? u"none"_s : byName(m_endStates));
    for (const QByteArray& raw : m_badEnds)
        out << u"  "_s + cut(rawText(raw), kEndRaw);
    if (m_sentAgain > 0) {
        out << u"  SENT AGAIN ("_s + num(m_sentAgain) +
                   u" of the ended transfers had a file go more than once)"_s;
        for (const Again& a : m_again) {
            QString text = u"    "_s + localTime(a.atMs) + u' ' + a.kind + u' ' + a.state + u": "_s +
                           num(a.again) + u" of "_s + num(a.landedFiles) + u" files went again, "_s +
                           num(a.resends) + u" re-sends; landed "_s + Format::bytes(a.landed) + u", sent "_s +
                           Format::bytes(a.bytes) + u", lost "_s + Format::bytes(a.lost);
            if (a.capped)
                text += u" (the per-file lines hit their cap)"_s;
            out << text;
        }
        for (const auto& [why, count] : byCount(m_resendReasons, kReasons))
            out << u"    x"_s + num(count) + u' ' + cut(why, kReason);
    }

    // Scheduled uploads.
    out << u"SCHEDULED UPLOADS (state changes: "_s +
               (m_uploadStates.isEmpty() ? u"none"_s : byName(m_uploadStates)) + u')';
    out << QString();

    // This computer.
    const JournalReport::Freezes f = freezes();
    out << u"THIS COMPUTER: "_s + num(m_sleeps) + u" sleeps, "_s + num(m_networkReports) +
               u" network reports ("_s + num(m_notConnected) + u" not connected), "_s + num(f.cameBack) +
               u" times the window froze and came back (longest "_s + num(f.longest) + u" ms), "_s +
               num(f.neverBack) + u" freezes that never came back, "_s + num(f.atQuit) +
               u" ended by a quit, "_s + num(f.idle) +
               u" slow answers while idle in the background (not freezes)"_s;

    // Settings.
    if (!m_settings.empty()) {
        out << u"LAST SETTINGS CHANGES"_s;
        for (const Setting& s : m_settings)
            out << u"  "_s + localTime(s.atMs) + u' ' + s.key + u' ' + s.value;
    }
    out << QString();

    // The last lines.
    const std::vector<QByteArray> tail = tailLines();
    out << u"LAST "_s + num(qint64(tail.size())) +
               u" LINES OF THE LOG (oldest first; ctx=1 marks detail kept from just before a problem)"_s;
    for (const QByteArray& raw : tail)
        out << rawText(raw);
    out << QString() << u"End of report."_s;

    return out.join(u'\n') + u'\n';
}

} // namespace RcloneKit
