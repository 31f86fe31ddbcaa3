#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// The counts of one checksum check of an upload, or of all the checks of its passes added up, with
// the fixed sentences that the task rows, the status panel and the upload report show. Its JSON form
// is the "checksum" entry of an upload task, so the keys stay as they are.
struct ChecksumTally {
    int matched = 0;
    int differ = 0;
    int missing = 0;
    int unreadable = 0;
    // As rclone writes it ("md5").
    std::optional<QString> hash;
    // Files rclone could compare by size only: no checksum at one end.
    int sizeOnly = 0;
    // Files (or a plan's landing places) left out of the check altogether.
    int notChecked = 0;
    // Planned files the check gave no answer for: a filter of the user's kept them back.
    int keptBack = 0;
    // The user's filter flags that can have kept them back ("--max-size"), once each.
    QStringList keptBackBy;
    QStringList problems;
    // The check was cut short.
    bool skipped = false;

    int checked() const { return matched + differ + missing + unreadable; }
    bool hasProblems() const;
    bool provesEveryFile() const;
    // "MD5", "SHA-1", "QuickXorHash", … ; any other hash upper-cased.
    std::optional<QString> hashName() const;

    // "Checksum: 1 file differs, 2 missing at the destination"; none without a problem.
    std::optional<QString> problemWords() const;
    // "Checksum: 12 of 12 files match, MD5".
    QString rowWords() const;
    // "40 of 40 files match, by MD5".
    QString summaryWords() const;

    ChecksumTally operator+(const ChecksumTally& other) const;
    ChecksumTally& operator+=(const ChecksumTally& other) { return *this = *this + other; }

    // Every key but "hash" when there is none, and "keptBack" and "keptBackBy" only when files were
    // kept back.
    QJsonObject toJson() const;
    // A missing key takes its default; never fails.
    static ChecksumTally fromJson(const QJsonObject& object);

    bool operator==(const ChecksumTally&) const = default;
};

} // namespace RcloneKit
