#pragma once

#include "RcloneKit/Cloud/JSONValue.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <utility>

namespace RcloneKit {

// The state of an upload as its status page shows it. The last three are final: a link ends after
// writing one of them.
enum class StatusWord { waiting, uploading, paused, checking, done, problem, stopped };

QString wordText(StatusWord word);
std::optional<StatusWord> statusWordFrom(QStringView text);
bool isFinal(StatusWord word);

// What a status link shows: one word and up to five figures, clamped to what the page can show, with
// a verified mark only on a verified "done". It carries no name, folder, remote or account: the page
// is public to anyone holding the address.
struct StatusRecord {
    static constexpr qint64 maxProgress = 1000;
    static constexpr qint64 maxFiles = 10'000'000;
    static constexpr qint64 maxSpeed = 100'000'000'000;
    static constexpr qint64 maxSecondsLeft = 8'640'000;

    StatusWord s = StatusWord::waiting;
    // Per mille of the bytes.
    std::optional<qint64> p;
    // Files done, never above `tf` when that is known.
    std::optional<qint64> nf;
    std::optional<qint64> tf;
    // Bytes per second.
    std::optional<qint64> sp;
    // Seconds left.
    std::optional<qint64> eta;
    // Present (and true) only on a verified "done".
    std::optional<bool> v;

    StatusRecord() = default;
    explicit StatusRecord(StatusWord word, std::optional<qint64> progress = std::nullopt,
                          std::optional<qint64> files = std::nullopt,
                          std::optional<qint64> totalFiles = std::nullopt,
                          std::optional<qint64> speed = std::nullopt,
                          std::optional<qint64> secondsLeft = std::nullopt, bool verified = false);

    friend bool operator==(const StatusRecord&, const StatusRecord&) = default;

    // Per mille of `bytes` of `total`, rounded down, so 1000 means every byte; none for a total below 1.
    static std::optional<qint64> progress(qint64 bytes, qint64 total);

    // The five figures under their node keys, in the order p, nf, tf, sp, eta.
    std::array<std::pair<QString, std::optional<qint64>>, 5> figures() const;
    // Every key a record node may hold.
    static const QStringList& keys();

    // The node as first written: the creation and write times as server timestamps, the word, and
    // only the figures that are known.
    JSONValue createBody() const;
    // Every later write, a merge: every figure key is named (null removes an unknown one) so the node
    // holds exactly this record's figures and keeps its creation time.
    JSONValue updateBody() const;

    // The word of a node as read back; none for anything but an object whose "s" names a word.
    static std::optional<StatusWord> word(const std::optional<JSONValue>& node);
};

} // namespace RcloneKit
