/*
 * Keeps for each account the bytes uploaded and downloaded per minute, a transfer start and the
 * latest limit report, and answers questions about the last 24 hours. Additions pass through
 * insert() into minute buckets. Queries take the moment as an argument and filter by it through
 * live(), so their sums do not depend on prune() having run. Two ledgers are combined by merge(),
 * which adds equal minutes, or by join(), which keeps the larger. toJson() and fromJson() carry
 * all four maps.
 */
#include "RcloneKit/Transfer/QuotaLedger.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

namespace RcloneKit {

namespace {

// A minute counts for a full 24 hours after its end: until the start of minute m + 1441.
constexpr std::int64_t kLiveMinutes = 1441;
// Stored dates count from 2001-01-01 00:00 UTC, the reference of the coded date form.
constexpr double kReferenceSeconds = 978'307'200.0;
// What an edited or corrupt quota.json may say is bounded before any of it is counted: dates and
// minutes from 1970 to the end of 9999 (so every sum of milliseconds stays in range), and a minute's
// bytes from 1 to 2^53, the integers a JSON number holds exactly. Outside those a bucket or a date
// is dropped; sums of buckets saturate.
constexpr std::int64_t kLastMSecs = 253'402'300'799'999; // 9999-12-31 23:59:59.999 UTC
constexpr std::int64_t kLastMinute = kLastMSecs / 60'000;
constexpr std::int64_t kMostBytes = std::int64_t(1) << 53;

// An overflow needs two operands of the same sign, so the sign of b alone tells which end to stop
// at.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// Built-in division rounds toward zero, which would put -1 ms into minute 0. Rounding down gives
// minute -1, which insert() refuses.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::int64_t minuteOf(const QDateTime& at)
{
    return floorDiv(at.toMSecsSinceEpoch(), 60'000);
}

QDateTime minuteStart(std::int64_t minute)
{
    return QDateTime::fromMSecsSinceEpoch(minute * 60'000, QTimeZone::utc());
}

// Whether `date` is less than 24 hours before `at` (a date after `at` qualifies too).
bool withinWindow(const QDateTime& date, const QDateTime& at)
{
    return at.toMSecsSinceEpoch() - date.toMSecsSinceEpoch() < QuotaLedger::window * 1000;
}

// Seconds from the 2001 reference, with fractions: one minute past it is stored as 60, and earlier
// dates are negative.
QJsonValue dateJson(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceSeconds;
}

// Tests the type only, apart from the bounds, so that readDates() can reject a document for a
// wrong type yet merely drop a date out of range.
bool isDate(const QJsonValue& value)
{
    return value.isDouble() && std::isfinite(value.toDouble());
}

// A stored date in the bounds, or none.
std::optional<QDateTime> dateFrom(const QJsonValue& value)
{
    if (!isDate(value))
        return std::nullopt;
    // Rounding restores the whole millisecond that a fractional double may miss slightly.
    const double msecs = std::round((value.toDouble() + kReferenceSeconds) * 1000.0);
    // The bounds are tested before the cast, because converting a double that does not fit is
    // undefined. A huge finite value that became infinite in the multiplication is dropped here as
    // well.
    if (!(msecs >= 0.0 && msecs <= static_cast<double>(kLastMSecs)))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), QTimeZone::utc());
}

// Fractions and non-numbers give none. The limit of 9.0e18 lies below 2^63, so the cast fits.
std::optional<std::int64_t> integerFrom(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9.0e18)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

} // namespace

// A cap of zero or less reads as 0 and avoids the division; use beyond the cap reads as 1.
double QuotaReading::fraction() const
{
    if (cap <= 0)
        return 0;
    return std::clamp(static_cast<double>(used) / static_cast<double>(cap), 0.0, 1.0);
}

// Only "drive" has a cap here. Gigabytes are decimal, so 750 gives 750,000,000,000 bytes, and a
// setting below 1 counts as 1. The widening comes before the multiplication, which would overflow
// an int.
std::optional<std::int64_t> QuotaRules::dailyCap(const QString& type, int driveGB)
{
    if (type != QLatin1String("drive"))
        return std::nullopt;
    return static_cast<std::int64_t>(std::max(driveGB, 1)) * 1'000'000'000;
}

// Shared by uploads and downloads through the map passed in. The checks come before map[account],
// which would otherwise create an empty entry for a refused amount.
void QuotaLedger::insert(std::int64_t bytes, BucketMap& map, const QString& account, const QDateTime& at)
{
    const std::int64_t minute = minuteOf(at);
    if (bytes <= 0 || minute < 0 || minute > kLastMinute)
        return;
    addInto(map[account], {Bucket{minute, std::min(bytes, kMostBytes)}});
}

// Adds amounts minute by minute: {10: 5} with {10: 3, 12: 1} becomes {10: 8, 12: 1}. The search
// covers buckets just appended, so a minute repeated in `more` is summed too.
void QuotaLedger::addInto(std::vector<Bucket>& list, const std::vector<Bucket>& more)
{
    bool appended = false;
    for (const Bucket& bucket : more) {
        const auto same = std::find_if(list.begin(), list.end(),
                                       [&](const Bucket& b) { return b.minute == bucket.minute; });
        if (same != list.end()) {
            same->bytes = saturatingSum(same->bytes, bucket.bytes);
        } else {
            list.push_back(bucket);
            appended = true;
        }
    }
    // since() and reading() take the front bucket as the oldest, so an append has to restore the
    // order by minute. Changing bytes in place does not disturb it.
    if (appended)
        std::stable_sort(list.begin(), list.end(),
                         [](const Bucket& a, const Bucket& b) { return a.minute < b.minute; });
}

// Returns copies and leaves the map as it is; an unknown account gives an empty list.
std::vector<QuotaLedger::Bucket> QuotaLedger::live(const BucketMap& map, const QString& account,
                                                   const QDateTime& at)
{
    std::vector<Bucket> kept;
    const auto found = map.find(account);
    if (found == map.end())
        return kept;
    // At minute 2000 the cut is 559, so minute 560 still counts and drops out when minute 2001
    // begins. Minutes later than `at` are kept.
    const std::int64_t cut = minuteOf(at) - kLiveMinutes;
    for (const Bucket& bucket : found->second) {
        if (bucket.minute > cut)
            kept.push_back(bucket);
    }
    return kept;
}

void QuotaLedger::add(std::int64_t bytes, const QString& account, const QDateTime& at)
{
    insert(bytes, m_buckets, account, at);
}

// Downloads have their own map and do not add to used().
void QuotaLedger::addDownload(std::int64_t bytes, const QString& account, const QDateTime& at)
{
    insert(bytes, m_downloads, account, at);
}

// Keeps the earlier start while it is under 24 hours old and some traffic still counts. After a
// start at 9:00 with bytes at 9:05, one at 11:00 changes nothing; had no bytes been added, the
// start would become 11:00.
void QuotaLedger::noteTransferStart(const QString& account, const QDateTime& at)
{
    const auto start = m_starts.find(account);
    if (start != m_starts.end() && withinWindow(start->second, at) &&
        (!live(m_buckets, account, at).empty() || !live(m_downloads, account, at).empty())) {
        return;
    }
    m_starts[account] = at;
}

void QuotaLedger::reportLimit(const QString& account, const QDateTime& at)
{
    m_reports[account] = at;
}

// Drops what no longer counts at `at`, and so would not count at any later moment either. Dates
// after `at` stay.
void QuotaLedger::prune(const QDateTime& at)
{
    for (BucketMap* map : {&m_buckets, &m_downloads}) {
        for (auto it = map->begin(); it != map->end();) {
            it->second = live(*map, it->first, at);
            // erase() returns the next entry, so the iterator is advanced only when nothing was
            // erased.
            if (it->second.empty())
                it = map->erase(it);
            else
                ++it;
        }
    }
    for (DateMap* map : {&m_starts, &m_reports}) {
        std::erase_if(*map, [&](const auto& entry) { return !withinWindow(entry.second, at); });
    }
}

// Hands all records of one account to another, which may already have its own: equal minutes add
// up, the earlier start wins and the later report wins.
void QuotaLedger::move(const QString& from, const QString& to)
{
    if (from == to)
        return;
    for (BucketMap* map : {&m_buckets, &m_downloads}) {
        const auto found = map->find(from);
        if (found == map->end())
            continue;
        // Copied first, because erasing the entry destroys its list.
        const std::vector<Bucket> moving = found->second;
        map->erase(found);
        addInto((*map)[to], moving);
        if ((*map)[to].empty())
            map->erase(to);
    }
    if (const auto start = m_starts.find(from); start != m_starts.end()) {
        const QDateTime moving = start->second;
        m_starts.erase(start);
        // Looked up before m_starts[to] can create the key, so that a missing date is not compared
        // as if it were stored.
        const auto target = m_starts.find(to);
        m_starts[to] = target == m_starts.end() ? moving : std::min(target->second, moving);
    }
    if (const auto report = m_reports.find(from); report != m_reports.end()) {
        const QDateTime moving = report->second;
        m_reports.erase(report);
        const auto target = m_reports.find(to);
        m_reports[to] = target == m_reports.end() ? moving : std::max(target->second, moving);
    }
}

// Fits ledgers that counted different traffic, as equal minutes are summed: 5 here and 8 there
// make 13. Merging the same ledger a second time counts its bytes again.
void QuotaLedger::merge(const QuotaLedger& other)
{
    for (auto [mine, theirs] :
         {std::pair{&m_buckets, &other.m_buckets}, std::pair{&m_downloads, &other.m_downloads}}) {
        for (const auto& [account, list] : *theirs) {
            if (list.empty())
                continue;
            addInto((*mine)[account], list);
        }
    }
    joinDates(other);
}

// Fits ledgers that share history, as equal minutes keep the larger amount: 5 here and 8 there
// make 8. Joining the same ledger again changes nothing.
void QuotaLedger::join(const QuotaLedger& other)
{
    for (auto [mine, theirs] :
         {std::pair{&m_buckets, &other.m_buckets}, std::pair{&m_downloads, &other.m_downloads}}) {
        for (const auto& [account, list] : *theirs) {
            // Indexing (*mine)[account] for an empty list would create an entry with no buckets,
            // and isEmpty() would then say false.
            if (list.empty())
                continue;
            largerInto((*mine)[account], list);
        }
    }
    joinDates(other);
}

// The earliest start and the latest report win, so the dates come out the same whichever ledger is
// joined into the other.
void QuotaLedger::joinDates(const QuotaLedger& other)
{
    for (const auto& [account, start] : other.m_starts) {
        const auto found = m_starts.find(account);
        m_starts[account] = found == m_starts.end() ? start : std::min(found->second, start);
    }
    for (const auto& [account, report] : other.m_reports) {
        const auto found = m_reports.find(account);
        m_reports[account] = found == m_reports.end() ? report : std::max(found->second, report);
    }
}

// Works like addInto(), including the sort after an append, but takes the maximum where a minute
// is present in both.
void QuotaLedger::largerInto(std::vector<Bucket>& list, const std::vector<Bucket>& more)
{
    bool appended = false;
    for (const Bucket& bucket : more) {
        const auto same = std::find_if(list.begin(), list.end(),
                                       [&](const Bucket& b) { return b.minute == bucket.minute; });
        if (same != list.end()) {
            same->bytes = std::max(same->bytes, bucket.bytes);
        } else {
            list.push_back(bucket);
            appended = true;
        }
    }
    if (appended)
        std::stable_sort(list.begin(), list.end(),
                         [](const Bucket& a, const Bucket& b) { return a.minute < b.minute; });
}

// No account means all accounts.
void QuotaLedger::clear(const std::optional<QString>& account)
{
    if (!account) {
        m_buckets.clear();
        m_downloads.clear();
        m_starts.clear();
        m_reports.clear();
        return;
    }
    m_buckets.erase(*account);
    m_downloads.erase(*account);
    m_starts.erase(*account);
    m_reports.erase(*account);
}

std::int64_t QuotaLedger::used(const QString& account, const QDateTime& at) const
{
    std::int64_t sum = 0;
    for (const Bucket& bucket : live(m_buckets, account, at))
        sum = saturatingSum(sum, bucket.bytes);
    return sum;
}

std::int64_t QuotaLedger::downloaded(const QString& account, const QDateTime& at) const
{
    std::int64_t sum = 0;
    for (const Bucket& bucket : live(m_downloads, account, at))
        sum = saturatingSum(sum, bucket.bytes);
    return sum;
}

// The earliest of the oldest live upload, the oldest live download and a start still in the
// window. A bucket stands for the start of its minute, so bytes added at 9:05:40 count from
// 9:05:00.
std::optional<QDateTime> QuotaLedger::since(const QString& account, const QDateTime& at) const
{
    std::optional<QDateTime> earliest;
    const auto consider = [&](const QDateTime& date) {
        if (!earliest || date < *earliest)
            earliest = date;
    };
    if (const auto uploads = live(m_buckets, account, at); !uploads.empty())
        consider(minuteStart(uploads.front().minute));
    if (const auto downloads = live(m_downloads, account, at); !downloads.empty())
        consider(minuteStart(downloads.front().minute));
    if (const auto start = m_starts.find(account); start != m_starts.end() && withinWindow(start->second, at))
        consider(start->second);
    return earliest;
}

std::optional<QDateTime> QuotaLedger::limitReported(const QString& account, const QDateTime& at) const
{
    const auto report = m_reports.find(account);
    if (report == m_reports.end())
        return std::nullopt;
    // withinWindow() lets later dates through, so they are limited here: a report may lie up to 60
    // seconds after `at`, and one further ahead is not given.
    const std::int64_t ahead = report->second.toMSecsSinceEpoch() - at.toMSecsSinceEpoch();
    if (!withinWindow(report->second, at) || ahead > 60'000)
        return std::nullopt;
    return report->second;
}

QuotaReading QuotaLedger::reading(const QString& account, std::int64_t cap, const QDateTime& at) const
{
    const std::vector<Bucket> uploads = live(m_buckets, account, at);
    QuotaReading reading;
    reading.used = used(account, at);
    reading.cap = cap;
    reading.downloaded = downloaded(account, at);
    reading.limitReportedAt = limitReported(account, at);
    reading.since = since(account, at);
    // The same boundary as in live(): a bucket of minute 560 leaves when minute 2001 starts.
    if (!uploads.empty())
        reading.oldestOutAt = minuteStart(uploads.front().minute + kLiveMinutes);
    // Lets the buckets expire in turn, oldest first, until the rest fits. With a cap of 10 and
    // buckets of 6, 3 and 5, the use is 14; once the 6 leaves, 8 remain, so the first bucket's
    // expiry is the answer. Reaching the cap exactly is enough. A negative cap is never reached,
    // and the field stays as it was.
    if (cap < reading.used) {
        std::int64_t remainder = reading.used;
        for (const Bucket& bucket : uploads) {
            remainder -= bucket.bytes;
            if (remainder <= cap) {
                reading.backUnderAt = minuteStart(bucket.minute + kLiveMinutes);
                break;
            }
        }
    }
    return reading;
}

// Going through a map gives each name once, in sorted order. Age is not looked at, so an account
// with only expired entries is listed until prune() drops them. A start alone does not list an
// account.
QStringList QuotaLedger::accounts() const
{
    std::map<QString, bool> all;
    for (const auto& entry : m_buckets)
        all[entry.first] = true;
    for (const auto& entry : m_downloads)
        all[entry.first] = true;
    for (const auto& entry : m_reports)
        all[entry.first] = true;
    QStringList list;
    for (const auto& entry : all)
        list.append(entry.first);
    return list;
}

// Looks at stored entries, not live ones, so expired data still counts as content until it is
// pruned.
bool QuotaLedger::isEmpty() const
{
    return m_buckets.empty() && m_downloads.empty() && m_starts.empty() && m_reports.empty();
}

namespace {

QJsonObject bucketsJson(const std::map<QString, std::vector<QuotaLedger::Bucket>>& map)
{
    QJsonObject object;
    for (const auto& [account, list] : map) {
        QJsonArray array;
        for (const QuotaLedger::Bucket& bucket : list) {
            QJsonObject one;
            one.insert(QLatin1String("minute"), static_cast<qint64>(bucket.minute));
            one.insert(QLatin1String("bytes"), static_cast<qint64>(bucket.bytes));
            array.append(one);
        }
        object.insert(account, array);
    }
    return object;
}

QJsonObject datesJson(const std::map<QString, QDateTime>& map)
{
    QJsonObject object;
    for (const auto& [account, date] : map)
        object.insert(account, dateJson(date));
    return object;
}

// A wrong shape fails the whole read, while a number out of bounds costs only its bucket: a minute
// of 2.5 returns false, a minute of -5 is skipped. A missing key is valid and leaves the map
// empty.
bool readBuckets(const QJsonObject& document, QLatin1String key,
                 std::map<QString, std::vector<QuotaLedger::Bucket>>& into)
{
    if (!document.contains(key))
        return true;
    const QJsonValue value = document.value(key);
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isArray())
            return false;
        std::vector<QuotaLedger::Bucket> list;
        for (const QJsonValue& element : it.value().toArray()) {
            if (!element.isObject())
                return false;
            const QJsonObject bucket = element.toObject();
            const auto minute = integerFrom(bucket.value(QLatin1String("minute")));
            const auto bytes = integerFrom(bucket.value(QLatin1String("bytes")));
            if (!minute || !bytes)
                return false;
            if (*minute >= 0 && *minute <= kLastMinute && *bytes > 0 && *bytes <= kMostBytes)
                list.push_back({*minute, *bytes});
        }
        // An account whose buckets were all skipped gets no entry.
        if (!list.empty())
            into[it.key()] = std::move(list);
    }
    return true;
}

// Follows the same split as readBuckets(): a value that is not a number fails the read, and a date
// out of bounds is left out.
bool readDates(const QJsonObject& document, QLatin1String key, std::map<QString, QDateTime>& into)
{
    if (!document.contains(key))
        return true;
    const QJsonValue value = document.value(key);
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!isDate(it.value()))
            return false;
        if (const auto date = dateFrom(it.value()))
            into[it.key()] = *date;
    }
    return true;
}

} // namespace

// "buckets" and "reports" are written even when empty; the other two appear only with content,
// which the readers accept because they allow a missing key.
QJsonObject QuotaLedger::toJson() const
{
    QJsonObject object;
    object.insert(QLatin1String("buckets"), bucketsJson(m_buckets));
    object.insert(QLatin1String("reports"), datesJson(m_reports));
    if (!m_downloads.empty())
        object.insert(QLatin1String("downloads"), bucketsJson(m_downloads));
    if (!m_starts.empty())
        object.insert(QLatin1String("starts"), datesJson(m_starts));
    return object;
}

// Fills a local ledger, so a failure in any of the four parts gives none and not a ledger read
// halfway.
std::optional<QuotaLedger> QuotaLedger::fromJson(const QJsonObject& object)
{
    QuotaLedger ledger;
    if (!readBuckets(object, QLatin1String("buckets"), ledger.m_buckets) ||
        !readBuckets(object, QLatin1String("downloads"), ledger.m_downloads) ||
        !readDates(object, QLatin1String("starts"), ledger.m_starts) ||
        !readDates(object, QLatin1String("reports"), ledger.m_reports)) {
        return std::nullopt;
    }
    return ledger;
}

} // namespace RcloneKit
