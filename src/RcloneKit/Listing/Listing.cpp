/*
 * Turns rclone's JSON array of a folder's records into entries, from a whole answer or from pieces
 * as they arrive. Both ways pass one record at a time through readRecord and Collector::add, and
 * Collector::finish hands over the list. The streaming reader queues pieces under a lock, and one
 * pool task at a time drains them line by line. When a line has an unexpected form, its collected
 * entries are abandoned and the kept bytes are parsed whole, so that parse decides the result or
 * the error. Failures reach the awaiting caller through the promise.
 */
#include "RcloneKit/Listing/Listing.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Core/RcloneError.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/JsonScanner.h"
#include "RcloneKit/Util/RFC3339.h"

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QThreadPool>
#include <mutex>
#include <qcoro/qcorofuture.h>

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
    // Stays false for a record without "Name", which Collector::add then refuses; an empty name
    // still sets it.
    bool hasName = false;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
    bool isDir = false;
};

// Fields may come in any order and unknown ones are skipped; a repeated field overwrites the
// earlier value. A null size, time or folder flag counts as absent, while a null name is an error.
// `prefix` must be the collector's own, because Collector::add cuts the name back out of the path
// by that length.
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
                // The epoch check below looks at the text as well, because milliseconds alone are
                // too coarse: a time 0.0004 seconds past the epoch also gives 0 ms, yet it is a
                // real time and is kept.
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

namespace {

// Every entry's path is the folder's path, "/" when it has one, then the name.
QString prefixOf(const RemoteLocation& in)
{
    // An empty folder gives no prefix, "a/b" gives "a/b/", and "/" stays as it is, since a second
    // slash would turn "/name" into "//name".
    const QString folder = RemoteLocation::clean(in.path);
    return folder.isEmpty() ? QString() : (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

// The entries of one answer as its records come: ids made unique per name, names that would leave
// the folder counted and left out.
class Collector {
public:
    Collector(const RemoteLocation& in, qsizetype expected) : m_in(in), m_prefix(prefixOf(in))
    {
        m_entries.reserve(expected);
        m_asciiCounts.reserve(expected);
    }

    const QString& prefix() const { return m_prefix; }

    void add(Record& record)
    {
        if (!record.hasName)
            unreadable();
        const QStringView name = QStringView(record.path).sliced(m_prefix.size());
        // A record with an empty name is the folder itself, as "lsjson --stat" gives it. It yields
        // no entry and no error, and ListingCommands::stat relies on that empty result to
        // recognise a folder.
        if (name.isEmpty())
            return;
        if (leavesFolder(name)) {
            ++m_leftOut;
            return;
        }
        RemoteEntry entry;
        entry.location.remote = m_in.remote;
        entry.location.sharedWithMe = m_in.sharedWithMe;
        entry.location.path = std::move(record.path);
        // The name is viewed again from the entry because the record's path has just been moved
        // away. This view may become a hash key: moving the entry into the list, or growing the
        // list, moves the string but keeps its character buffer, so the key stays valid as long as
        // nobody edits the path.
        const QStringView ownName = QStringView(entry.location.path).sliced(m_prefix.size());
        // Counts per name. ASCII names are keyed by a view into the entry's own path, which lives as long
        // as the listing; two spellings of one non-ASCII name are one path to the rest of the system, so
        // those count together under their composed form.
        int& count = isAscii(ownName)
                         ? m_asciiCounts[ownName]
                         : m_composedCounts[ownName.toString().normalized(QString::NormalizationForm_C)];
        // The first "docs/a.txt" has its path as id; the second gets the path, a NUL and "1". The
        // NUL keeps that id apart from the one of a file really named "a.txt1".
        entry.id = count == 0 ? entry.location.path : entry.location.path + QChar(0) + QString::number(count);
        ++count;
        entry.isDir = record.isDir;
        // Folders and negative sizes leave the entry without a size, so 0 means a file that is
        // really empty.
        if (!record.isDir && record.size && *record.size >= 0)
            entry.size = record.size;
        entry.modified = std::move(record.modified);
        m_entries.append(std::move(entry));
    }

    QList<RemoteEntry> finish()
    {
        if (m_leftOut > 0)
            Journal::warning(JournalArea::browse, QStringLiteral("names_left_out"),
                             {{QStringLiteral("location"), JournalValue::location(m_in.argument())},
                              {QStringLiteral("count"), JournalValue::integer(m_leftOut)}});
        // The answer's size guessed the count; the list keeps no room it will not use.
        if (m_entries.capacity() > m_entries.size() + m_entries.size() / 16)
            m_entries.squeeze();
        // Moves the list out, so this can be called only once per collector.
        return std::move(m_entries);
    }

private:
    const RemoteLocation m_in;
    const QString m_prefix;
    QList<RemoteEntry> m_entries;
    QHash<QStringView, int> m_asciiCounts;
    QHash<QString, int> m_composedCounts;
    qint64 m_leftOut = 0;
};

} // namespace

QList<RemoteEntry> parse(const QByteArray& data, const RemoteLocation& in)
{
    // Empty data already fails at the "[" check, and anything but the end after the closing "]"
    // fails too.
    JsonScanner json(data);
    if (!json.consume('['))
        unreadable();
    // An rclone record without MIME type takes about a hundred bytes.
    Collector collector(in, data.size() / 100 + 1);
    if (!json.consume(']')) {
        do {
            // A fresh record each time, so that a field missing from one cannot be inherited from
            // the one before.
            Record record;
            readRecord(json, collector.prefix(), record);
            collector.add(record);
        } while (json.consume(','));
        if (!json.consume(']'))
            unreadable();
    }
    if (!json.atEnd())
        unreadable();
    return collector.finish();
}

// --- an answer read while rclone still writes it ---

struct StreamReader::State {
    explicit State(RemoteLocation place) : in(std::move(place)), collector(in, 4096) {}

    // Must be declared before `collector`, whose constructor reads it.
    RemoteLocation in;
    Collector collector;
    // Guards `pending`, `draining` and `finished`, which the feeding thread and the drainer share.
    std::mutex lock;
    QByteArray pending;
    // True from the moment a drain task is queued until it finds nothing left to take. It stays
    // true after the answer is settled, so no second task can settle it again.
    bool draining = false;
    bool finished = false;
    QPromise<QList<RemoteEntry>> promise;
    // Only the drainer touches these.
    QByteArray all;
    // The bytes after the last line break, waiting for the rest of their line.
    QByteArray partial;
    bool opened = false;
    bool closed = false;
    // Once set it stays set: later lines are ignored and settle() reads `all` instead. The
    // collector is then never finished, so names left out are journalled once, by the second
    // reading.
    bool shapeless = false;

    // One line of rclone's answer: "[", a record with or without its ",", or "]". Anything else leaves
    // the streaming read to the whole answer's reader at the end.
    void line(QByteArrayView text)
    {
        if (shapeless)
            return;
        while (!text.isEmpty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
            text.chop(1);
        while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
            text = text.sliced(1);
        if (text.isEmpty())
            return;
        if (!opened) {
            if (text == "[") {
                opened = true;
                return;
            }
            if (text == "[]") {
                opened = closed = true;
                return;
            }
            shapeless = true;
            return;
        }
        // The first "]" closes the array; any further line that is not blank makes the answer
        // shapeless.
        if (closed || text == "]") {
            if (closed || text != "]")
                shapeless = true;
            closed = true;
            return;
        }
        try {
            JsonScanner json(text);
            Record record;
            readRecord(json, collector.prefix(), record);
            json.consume(',');
            if (!json.atEnd()) {
                shapeless = true;
                return;
            }
            // Inside the try, since a record without a name throws here. The error is dropped at
            // this point and raised again when settle() parses the whole answer.
            collector.add(record);
        } catch (const RcloneError&) {
            shapeless = true;
        }
    }

    // Reads only complete lines. If `{"Na` arrives first, there is no line break and it waits;
    // when `me":"a"},` and a line break follow, the joined line is read. A character split between
    // two pieces is rejoined the same way.
    void take(const QByteArray& bytes)
    {
        all.append(bytes);
        partial.append(bytes);
        const qsizetype end = partial.lastIndexOf('\n');
        if (end < 0)
            return;
        QByteArrayView rest(partial.constData(), end + 1);
        while (!rest.isEmpty()) {
            const qsizetype at = rest.indexOf('\n');
            line(rest.first(at));
            rest = rest.sliced(at + 1);
        }
        // Only now, because `rest` and the lines cut from it point into this buffer.
        partial.remove(0, end + 1);
    }

    void settle()
    {
        // The last line may lack a line break; an empty remainder is ignored.
        line(partial);
        try {
            if (!shapeless && opened && closed)
                promise.addResult(collector.finish());
            else
                promise.addResult(parse(all, in));
        } catch (...) {
            // Kept in the promise, as an exception must not escape into the pool's thread. The
            // promise is finished either way, or the caller would wait for ever.
            promise.setException(std::current_exception());
        }
        promise.finish();
    }

    // Holds its own share of the state, so the reader may be destroyed while this runs. Parsing
    // happens outside the lock, so feed() waits only for the swap of the buffer.
    static void drain(std::shared_ptr<State> self)
    {
        for (;;) {
            QByteArray bytes;
            bool last = false;
            {
                std::lock_guard guard(self->lock);
                bytes = std::exchange(self->pending, {});
                if (bytes.isEmpty()) {
                    last = self->finished;
                    if (!last) {
                        // Cleared under the same lock that found `pending` empty. With a gap
                        // between the two, feed() could add bytes, see a drainer still at work and
                        // start none, leaving them unread.
                        self->draining = false;
                        return;
                    }
                }
            }
            if (!bytes.isEmpty()) {
                self->take(bytes);
                continue;
            }
            self->settle();
            return;
        }
    }
};

StreamReader::StreamReader(RemoteLocation in) : d(std::make_shared<State>(std::move(in)))
{
    d->promise.start();
}

StreamReader::~StreamReader() = default;

void StreamReader::feed(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    bool start = false;
    {
        std::lock_guard guard(d->lock);
        d->pending.append(bytes);
        // A running drainer will pick the bytes up itself; a second one would break their order.
        start = !d->draining && !d->finished;
        if (start)
            d->draining = true;
    }
    if (start)
        QThreadPool::globalInstance()->start([state = d] { State::drain(state); });
}

QCoro::Task<QList<RemoteEntry>> StreamReader::finish()
{
    QFuture<QList<RemoteEntry>> answer = d->promise.future();
    bool start = false;
    {
        std::lock_guard guard(d->lock);
        if (!d->finished) {
            d->finished = true;
            // Without a running drainer one is started even when nothing is pending, since only a
            // drainer settles the promise. If nothing was ever fed, it parses empty data and the
            // await throws.
            start = !d->draining;
            if (start)
                d->draining = true;
        }
    }
    if (start)
        QThreadPool::globalInstance()->start([state = d] { State::drain(state); });
    QList<RemoteEntry> entries = co_await answer;
    co_return entries;
}

QList<RemoteEntry> parse(const QByteArray& output, int exitStatus, const RemoteLocation& in)
{
    if (exitStatus != 0)
        throw RcloneError::failed(exitStatus, QString());
    return parse(output, in);
}

QCoro::Task<QList<RemoteEntry>> parseOffMain(QByteArray data, RemoteLocation in)
{
    // The closure owns the data and the location, so the worker does not depend on this call's
    // arguments.
    return runOffMain([data = std::move(data), in = std::move(in)] { return parse(data, in); });
}

} // namespace RcloneKit::Listing
