#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace RcloneKit {

// One reading of an account's last 24 hours against a daily cap.
struct QuotaReading {
    std::int64_t used = 0;
    std::int64_t cap = 0;
    // The last report of Google's daily limit, while it is recent.
    std::optional<QDateTime> limitReportedAt;
    // When `used` falls back to `cap` or below as old minutes fall out; only while over the cap.
    std::optional<QDateTime> backUnderAt;
    std::int64_t downloaded = 0;
    // The start of the account's current window.
    std::optional<QDateTime> since;
    // When the oldest counted upload minute falls out.
    std::optional<QDateTime> oldestOutAt;

    std::int64_t left() const { return cap > used ? cap - used : 0; }
    std::int64_t over() const { return used > cap ? used - cap : 0; }
    double fraction() const;
    // Exactly at the cap is not over.
    bool isOver() const { return used > cap; }

    bool operator==(const QuotaReading&) const = default;
};

namespace QuotaRules {

inline constexpr int defaultDriveGB = 750;

// Only Google Drive ("drive", exactly) has a daily upload cap; decimal gigabytes, at least one.
std::optional<std::int64_t> dailyCap(const QString& type, int driveGB);

} // namespace QuotaRules

// What each account moved in the last 24 hours, in one-minute buckets, and when Google last said
// the daily limit was reached. A plain value: every rule takes the time as an argument and nothing
// here reads a clock or a file. Accounts are opaque keys chosen by the caller.
class QuotaLedger {
public:
    struct Bucket {
        // Minutes since 1970-01-01 00:00 UTC.
        std::int64_t minute = 0;
        // Always above 0 and at most 2^53.
        std::int64_t bytes = 0;

        bool operator==(const Bucket&) const = default;
    };

    // 24 hours, in seconds.
    static constexpr std::int64_t window = 86'400;

    QuotaLedger() = default;

    void add(std::int64_t bytes, const QString& account, const QDateTime& at);
    void addDownload(std::int64_t bytes, const QString& account, const QDateTime& at);
    void noteTransferStart(const QString& account, const QDateTime& at);
    void reportLimit(const QString& account, const QDateTime& at);
    // Drops every minute, start and report that no longer counts at `at`.
    void prune(const QDateTime& at);
    void move(const QString& from, const QString& to);
    void merge(const QuotaLedger& other);
    // Takes the larger count of the two ledgers for each account and minute (and the earliest start,
    // the latest report), so that joining the same ledger again, as a retried import does, counts
    // nothing twice.
    void join(const QuotaLedger& other);
    // Forgets one account, or every account when none is given.
    void clear(const std::optional<QString>& account = std::nullopt);

    std::int64_t used(const QString& account, const QDateTime& at) const;
    std::int64_t downloaded(const QString& account, const QDateTime& at) const;
    std::optional<QDateTime> since(const QString& account, const QDateTime& at) const;
    std::optional<QDateTime> limitReported(const QString& account, const QDateTime& at) const;
    QuotaReading reading(const QString& account, std::int64_t cap, const QDateTime& at) const;
    // Accounts with uploads, downloads or a report, in ascending order; a start alone is not listed.
    QStringList accounts() const;
    bool isEmpty() const;

    // The content of "quota.json". Dates are seconds since 2001-01-01 UTC with a fraction.
    QJsonObject toJson() const;
    // None when a key holds a value of the wrong shape; missing keys read as empty. A bucket or a
    // date out of bounds (before 1970 or after 9999, bytes outside 1 … 2^53) is left out.
    static std::optional<QuotaLedger> fromJson(const QJsonObject& object);

    bool operator==(const QuotaLedger&) const = default;

private:
    using BucketMap = std::map<QString, std::vector<Bucket>>;
    using DateMap = std::map<QString, QDateTime>;

    static void insert(std::int64_t bytes, BucketMap& map, const QString& account, const QDateTime& at);
    static std::vector<Bucket> live(const BucketMap& map, const QString& account, const QDateTime& at);
    static void addInto(std::vector<Bucket>& list, const std::vector<Bucket>& more);
    static void largerInto(std::vector<Bucket>& list, const std::vector<Bucket>& more);
    void joinDates(const QuotaLedger& other);

    BucketMap m_buckets;
    BucketMap m_downloads;
    DateMap m_starts;
    DateMap m_reports;
};

} // namespace RcloneKit
