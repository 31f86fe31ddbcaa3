#include "RcloneKit/Listing/Listing.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/JsonScanner.h"
#include "RcloneKit/Util/RFC3339.h"

#include <QHash>

namespace RcloneKit::Listing {

namespace {

[[noreturn]] void unreadable()
{
    throw RcloneError::unreadable(QStringLiteral("the folder's listing"));
}

bool isAscii(QByteArrayView utf8)
{
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isAscii(QStringView text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// A name that, joined under the folder, would name something outside it.
bool leavesFolder(QStringView name)
{
    return name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'));
}

struct Record {
    // The folder's prefix followed by the name.
    QString path;
    bool hasName = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    bool isDir = false;
};

void readRecord(JsonScanner& json, const QString& prefix, Record& record)
{
    if (!json.consume('{'))
        unreadable();
    if (json.consume('}'))
        return;
    do {
        QByteArrayView key;
        if (!json.readString(key) || !json.consume(':'))
            unreadable();
        if (key == "Name") {
            QByteArrayView name;
            if (!json.readString(name))
                unreadable();
            // The path is built in one piece: names are nearly always ASCII, which needs no decoding.
            record.path.clear();
            record.path.reserve(prefix.size() + name.size());
            record.path.append(prefix);
            if (isAscii(name))
                record.path.append(QLatin1StringView(name));
            else
                record.path.append(QString::fromUtf8(name));
            record.hasName = true;
        } else if (key == "Size") {
            qint64 size;
            if (json.consumeNull())
                record.size.reset();
            else if (json.readInteger(size))
                record.size = size;
            else
                unreadable();
        } else if (key == "ModTime") {
            QByteArrayView text;
            if (json.consumeNull()) {
                record.modified.reset();
            } else if (json.readString(text)) {
                record.modified = RFC3339::parse(text);
                // rclone writes the epoch when a backend knows no time.
                if (record.modified && record.modified->toMSecsSinceEpoch() == 0 &&
                    RFC3339::seconds(text) == 0.0)
                    record.modified.reset();
            } else {
                unreadable();
            }
        } else if (key == "IsDir") {
            bool isDir;
            if (json.consumeNull())
                record.isDir = false;
            else if (json.readBool(isDir))
                record.isDir = isDir;
            else
                unreadable();
        } else if (!json.skipValue()) {
            unreadable();
        }
    } while (json.consume(','));
    if (!json.consume('}'))
        unreadable();
}

} // namespace

QList<RemoteEntry> parse(const QByteArray& data, const RemoteLocation& in)
{
    JsonScanner json(data);
    if (!json.consume('['))
        unreadable();

    // Every entry's path is the folder's path, "/" when it has one, then the name.
    const QString folder = RemoteLocation::clean(in.path);
    const QString prefix =
        folder.isEmpty() ? QString() : (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));

    // An rclone record without MIME type takes about a hundred bytes.
    const qsizetype expected = data.size() / 100 + 1;
    QList<RemoteEntry> entries;
    entries.reserve(expected);
    // Counts per name. ASCII names are keyed by a view into the entry's own path, which lives as long as
    // the listing; two spellings of one non-ASCII name are one path to the rest of the system, so those
    // count together under their composed form.
    QHash<QStringView, int> asciiCounts;
    asciiCounts.reserve(expected);
    QHash<QString, int> composedCounts;
    qint64 leftOut = 0;

    if (!json.consume(']')) {
        do {
            Record record;
            readRecord(json, prefix, record);
            if (!record.hasName)
                unreadable();
            const QStringView name = QStringView(record.path).sliced(prefix.size());
            if (name.isEmpty())
                continue;
            if (leavesFolder(name)) {
                ++leftOut;
                continue;
            }

            RemoteEntry entry;
            entry.location.remote = in.remote;
            entry.location.sharedWithMe = in.sharedWithMe;
            entry.location.path = std::move(record.path);
            const QStringView ownName = QStringView(entry.location.path).sliced(prefix.size());
            int& count = isAscii(ownName)
                             ? asciiCounts[ownName]
                             : composedCounts[ownName.toString().normalized(QString::NormalizationForm_C)];
            entry.id =
                count == 0 ? entry.location.path : entry.location.path + QChar(0) + QString::number(count);
            ++count;
            entry.isDir = record.isDir;
            if (!record.isDir && record.size && *record.size >= 0)
                entry.size = record.size;
            entry.modified = std::move(record.modified);
            entries.append(std::move(entry));
        } while (json.consume(','));
        if (!json.consume(']'))
            unreadable();
    }
    if (!json.atEnd())
        unreadable();
    if (leftOut > 0)
        Journal::warning(JournalArea::browse, QStringLiteral("names_left_out"),
                         {{QStringLiteral("location"), JournalValue::location(in.argument())},
                          {QStringLiteral("count"), JournalValue::integer(leftOut)}});
    return entries;
}

QList<RemoteEntry> parse(const QByteArray& output, int exitStatus, const RemoteLocation& in)
{
    if (exitStatus != 0)
        throw RcloneError::failed(exitStatus, QString());
    return parse(output, in);
}

QCoro::Task<QList<RemoteEntry>> parseOffMain(QByteArray data, RemoteLocation in)
{
    return runOffMain([data = std::move(data), in = std::move(in)] { return parse(data, in); });
}

} // namespace RcloneKit::Listing
