#pragma once

#include "RcloneKit/Core/RcloneArch.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <array>
#include <compare>
#include <optional>

namespace RcloneKit {

// Where rclone's download site keeps its version file, its release folders and their checksum lists.
class ReleaseSource {
public:
    explicit ReleaseSource(QUrl base);

    // rclone's own download site, fixed when the program is built; absent in a build made without it.
    static const std::optional<ReleaseSource>& official();

    const QUrl& base() const { return m_base; }
    QUrl versionFile() const;
    QUrl sums(const QString& version) const;
    static QString zipName(const QString& version, RcloneArch arch);
    QUrl zip(const QString& version, RcloneArch arch) const;
    // The program's path inside the archive.
    static QString entryName(const QString& version, RcloneArch arch);

    bool operator==(const ReleaseSource&) const = default;

private:
    // Each part is one path segment: a "/" inside it separates segments, nothing in it is a query.
    QUrl appending(const QStringList& parts) const;
    QUrl m_base;
};

// The newest release as the site's one-line version file names it.
class ReleaseVersion {
public:
    // Nothing unless the text is exactly "rclone v" and three plain numbers, with at most one line ending.
    static std::optional<ReleaseVersion> fromVersionFile(const QByteArray& text);

    // Rebuilt from the numbers: "1.68.2".
    const QString& text() const { return m_text; }
    const std::array<int, 3>& numbers() const { return m_numbers; }

    bool operator==(const ReleaseVersion& other) const { return m_numbers == other.m_numbers; }
    std::strong_ordering operator<=>(const ReleaseVersion& other) const
    {
        return m_numbers <=> other.m_numbers;
    }

private:
    explicit ReleaseVersion(std::array<int, 3> numbers);
    std::array<int, 3> m_numbers;
    QString m_text;
};

// The SHA-256 list of a release folder. Its signature is checked elsewhere; here only the lines of the
// signed text count, and nothing after the signature block.
class ChecksumList {
public:
    struct Line {
        // 64 lower-case hexadecimal digits.
        QString digest;
        // As the list writes it, blanks included.
        QString name;
        bool operator==(const Line&) const = default;
    };

    // Never fails: lines that are not "<digest>  <name>" are skipped.
    static ChecksumList fromClearSigned(const QString& text);

    const QList<Line>& lines() const { return m_lines; }
    // The digest of exactly that name. Throws UpdateFailure::checksumMissing when the list has no entry
    // for it, or more than one.
    QString sha256ForFile(const QString& name) const;

private:
    QList<Line> m_lines;
};

} // namespace RcloneKit
