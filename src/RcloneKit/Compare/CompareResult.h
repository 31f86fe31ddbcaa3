#pragma once

#include "RcloneKit/Compare/ChecksumCheck.h"
#include "RcloneKit/Compare/FileTree.h"
#include "RcloneKit/Compare/LocalScan.h"
#include "RcloneKit/Compare/SameFolder.h"
#include "RcloneKit/Util/EnumWords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace RcloneKit {

// Where a running comparison is and how many files of the first scan rclone has checked.
struct CompareProgress {
    enum class Phase { counting, comparing, finishing };
    Phase phase = Phase::counting;
    int done = 0;
    int total = 0;
    bool operator==(const CompareProgress&) const = default;
};

struct CompareCounts {
    int matched = 0;
    int differ = 0;
    int missing = 0;
    int unreadable = 0;
    // Scanned files rclone gave no answer for.
    int notCompared = 0;

    int compared() const { return matched + differ + missing + unreadable; }
    int wrong() const { return differ + missing + unreadable; }
    bool operator==(const CompareCounts&) const = default;
};

// The user's answer: may the folder on this computer go?
struct CompareVerdict {
    enum class Kind { safe, notSafe, notProven, nothing };
    Kind kind = Kind::nothing;
    QString headline;
    QString summary;
    QStringList details;
    bool operator==(const CompareVerdict&) const = default;
};

inline std::span<const EnumWord<CompareVerdict::Kind>> enumWords(CompareVerdict::Kind)
{
    using enum CompareVerdict::Kind;
    static constexpr EnumWord<CompareVerdict::Kind> words[] = {
        {safe, "safe"},
        {notSafe, "not_safe"},
        {notProven, "not_proven"},
        {nothing, "nothing"},
    };
    return words;
}

// The outcome of one folder comparison: rclone's answer for every scanned file, counted, listed for
// the report's file tree and judged. Only `safe` lets the folder be moved to the Trash; a remote
// folder that is this folder (or inside it, or holds it) proves nothing.
class CompareResult {
public:
    CompareResult(QString local, QString remote, LocalScan scan, QHash<QString, FileCheck> checks,
                  std::optional<QString> hash, int sizeOnly, QStringList errors, bool changedMeanwhile,
                  SelfCheck self = SelfCheck());

    const QString& local() const { return m_local; }
    const QString& remote() const { return m_remote; }
    const LocalScan& scan() const { return m_scan; }
    const QHash<QString, FileCheck>& checks() const { return m_checks; }
    const std::optional<QString>& hash() const { return m_hash; }
    int sizeOnly() const { return m_sizeOnly; }
    const QStringList& errors() const { return m_errors; }
    bool changedMeanwhile() const { return m_changedMeanwhile; }
    const SelfCheck& self() const { return m_self; }
    const CompareCounts& counts() const { return m_counts; }
    const QList<FileTree::Leaf>& leaves() const { return m_leaves; }
    const CompareVerdict& verdict() const { return m_verdict; }

    // The same answers judged again with what was learnt after the check: counts and files stay.
    CompareResult settled(bool changedMeanwhile, SelfCheck self) &&;

    std::optional<QString> hashName() const;
    // "12 of 14 files match, 1 differs, 1 missing, by MD5 (2 files by size only); 3 files left out".
    QString checksumWords() const;
    // The failed files, then the ones left out.
    QList<FileTree::Leaf> problemLeaves() const;

    bool operator==(const CompareResult&) const = default;

private:
    CompareVerdict judge() const;

    QString m_local;
    QString m_remote;
    LocalScan m_scan;
    QHash<QString, FileCheck> m_checks;
    std::optional<QString> m_hash;
    int m_sizeOnly = 0;
    QStringList m_errors;
    bool m_changedMeanwhile = false;
    SelfCheck m_self;
    CompareCounts m_counts;
    QList<FileTree::Leaf> m_leaves;
    CompareVerdict m_verdict;
};

} // namespace RcloneKit
