/*
 * Builds the JSON nodes of one feedback from what the user typed, the app's facts and an optional
 * journal copy. The constructor does all the cutting to limits, so the methods that write the
 * nodes only choose which members go in and never shorten a text. The journal copy is made
 * beforehand by the functions of the last namespace, which take the end of the current log file
 * and fill up from the file before it when there is room. They count bytes, while the record's
 * limits count UTF-16 code units.
 */
#include "RcloneKit/Diagnostics/FeedbackRecord.h"

#include "RcloneKit/Journal/JournalFiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace RcloneKit {

using namespace Qt::StringLiterals;

namespace {

constexpr char kAlphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

// The tail of one journal file and the file's whole size; an unreadable file is empty. Only the
// window and the byte before it are read.
std::pair<QByteArray, qint64> fileTail(const QString& path, qint64 limit)
{
    QFile file(path);
    if (limit <= 0 || !file.open(QIODevice::ReadOnly))
        return {{}, 0};
    const qint64 size = file.size();
    // One byte more than the window is read, so that tail can see whether the window begins right
    // after a line feed. With a size of 100 and a limit of 30, reading starts at 69 and takes 31
    // bytes.
    const qint64 from = std::max<qint64>(0, size - limit - 1);
    if (from > 0 && !file.seek(from))
        return {{}, 0};
    const QByteArray read = file.read(size - from);
    // A short read, as when the file shrinks in between, counts as unreadable, since the size
    // would no longer fit the bytes.
    if (read.size() != size - from)
        return {{}, 0};
    return {FeedbackLogCopy::tail(read, limit), size};
}

} // namespace

bool FeedbackDraft::hasWords() const
{
    return !text.trimmed().isEmpty();
}

FeedbackRecord::FeedbackRecord(const FeedbackDraft& draft, const LogFacts& facts, std::optional<int> offset,
                               std::optional<QString> copy, QString pushId)
    : id(std::move(pushId)), text(capped(draft.text, FeedbackLimits::text))
{
    // Only the address is trimmed; the text keeps its outer white space. A blank address leaves
    // the field unset, so fields writes no member for it.
    const QString typed = draft.emailTyped.trimmed();
    if (!typed.isEmpty())
        emailTyped = capped(typed, FeedbackLimits::emailTyped);
    version = capped(facts.app, FeedbackLimits::version);
    if (version.isEmpty())
        version = u"unknown"_s;
    if (!facts.os.isEmpty())
        os = capped(facts.os, FeedbackLimits::os);
    if (!facts.model.isEmpty())
        model = capped(facts.model, FeedbackLimits::model);
    if (offset)
        tz = std::clamp(*offset, FeedbackLimits::tzLowest, FeedbackLimits::tzHighest);
    if (copy)
        log = capped(*copy, FeedbackLimits::log);
}

QString FeedbackRecord::capped(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    while (true) {
        // The finder gives -1 past the end. With a limit of 3 and two emoji of two units each, the
        // boundaries are 2 and 4, so 2 units are kept; a first character longer than the limit
        // leaves nothing.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next > limit)
            break;
        kept = next;
    }
    return text.left(kept);
}

int FeedbackRecord::minutesEast(const QTimeZone& zone, const QDateTime& at)
{
    // Integer division rounds toward zero, as the offset of a zone west of UTC wants.
    return zone.offsetFromUtc(at) / 60;
}

const char* FeedbackRecord::pushAlphabet()
{
    return kAlphabet;
}

QString FeedbackRecord::pushID(const QDateTime& at, const std::function<quint64()>& random)
{
    // A negative number would shift its sign bits into the leading characters and sort such an id
    // late instead of first.
    const qint64 ms = std::max<qint64>(0, at.toMSecsSinceEpoch());
    QString id;
    id.reserve(20);
    // Six bits a character, highest first, so text order follows time. 64 ms gives six "-", then
    // "0" and "-".
    for (int k = 0; k < 8; ++k)
        id.append(QLatin1Char(kAlphabet[(ms >> (42 - 6 * k)) & 0x3F]));
    for (int k = 0; k < 12; ++k) {
        // Only the low six bits of a draw are used, so a source passed in must vary there.
        const quint64 bits = random ? random() : QRandomGenerator::system()->generate64();
        id.append(QLatin1Char(kAlphabet[bits & 0x3F]));
    }
    return id;
}

JSONValue FeedbackRecord::fields(const QString& uid, const std::optional<QString>& email,
                                 const std::optional<QString>& logUid) const
{
    // Here "log" is only a flag that a copy exists; the copy itself goes in the node of logFields.
    JSONValue::Members members{
        {u"at"_s, JSONValue::serverTime()},          {u"uid"_s, JSONValue::fromString(uid)},
        {u"app"_s, JSONValue::fromString(u"mac"_s)}, {u"text"_s, JSONValue::fromString(text)},
        {u"v"_s, JSONValue::fromString(version)},    {u"log"_s, JSONValue::fromBool(log.has_value())}};
    if (os)
        members.emplace_back(u"os"_s, JSONValue::fromString(*os));
    if (model)
        members.emplace_back(u"model"_s, JSONValue::fromString(*model));
    if (email) {
        members.emplace_back(u"email"_s, JSONValue::fromString(email->toLower()));
        if (logUid && !logUid->isEmpty())
            members.emplace_back(u"logUid"_s, JSONValue::fromString(*logUid));
    } else if (emailTyped) {
        members.emplace_back(u"emailTyped"_s, JSONValue::fromString(*emailTyped));
    }
    if (tz)
        members.emplace_back(u"tz"_s, JSONValue::fromNumber(*tz));
    return JSONValue::fromObject(std::move(members));
}

std::optional<JSONValue> FeedbackRecord::logFields() const
{
    if (!log)
        return std::nullopt;
    return JSONValue::fromObject({{u"log"_s, JSONValue::fromString(*log)}});
}

int FeedbackRecord::characters() const
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

qint64 FeedbackRecord::logBytes() const
{
    return log ? log->toUtf8().size() : 0;
}

namespace FeedbackLogCopy {

// For "ab", "cd" and "ef" joined by line feeds (8 bytes), a limit of 5 keeps "cd" and "ef", as the
// window follows a line feed; a limit of 4 starts inside "cd" and keeps only "ef".
QByteArray tail(const QByteArray& bytes, qint64 limit)
{
    if (limit <= 0)
        return {};
    if (bytes.size() <= limit)
        return bytes;
    const qsizetype start = bytes.size() - limit;
    if (bytes.at(start - 1) == '\n')
        return bytes.mid(start);
    const qsizetype lineFeed = bytes.indexOf('\n', start);
    if (lineFeed < 0)
        return {};
    return bytes.mid(lineFeed + 1);
}

std::optional<QString> newest(const QString& folder, qint64 limit)
{
    const QDir dir(folder);
    auto [copy, currentSize] = fileTail(dir.filePath(JournalFiles::slotName(0)), limit);
    // Only when the current file went whole: a tail cut by the line rule already fills the window.
    if (copy.size() < limit && currentSize < limit)
        copy.prepend(fileTail(dir.filePath(JournalFiles::slotName(1)), limit - copy.size()).first);
    if (copy.isEmpty())
        return std::nullopt;
    // The older tail stands in front, so the lines stay in time order.
    return QString::fromUtf8(copy);
}

} // namespace FeedbackLogCopy

} // namespace RcloneKit
