/*
 * Turns a version and an architecture into the addresses and names of a release, and reads the two
 * small texts that describe it. The number text of a ReleaseVersion is what the ReleaseSource
 * methods expect, without a leading "v". The name from zipName is also the key for
 * ChecksumList::sha256ForFile, so both must keep the site's spelling. Parsing is strict for the
 * version file and lenient for the list, where doubt is raised only at the lookup.
 */
#include "RcloneKit/Updates/Release.h"

#include "RcloneKit/Updates/UpdateFailure.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

#ifndef FERROW_RCLONE_DOWNLOAD_SITE
#define FERROW_RCLONE_DOWNLOAD_SITE ""
#endif

namespace RcloneKit {

namespace {

QString archWord(RcloneArch arch)
{
    return arch == RcloneArch::arm64 ? u"arm64"_s : u"amd64"_s;
}

// Shared by the archive's name and the folder inside it, so the two cannot drift apart: 1.68.2 on
// amd64 gives "rclone-v1.68.2-linux-amd64".
QString releaseName(const QString& version, RcloneArch arch)
{
    return u"rclone-v"_s + version + u"-linux-"_s + archWord(arch);
}

} // namespace

ReleaseSource::ReleaseSource(QUrl base) : m_base(std::move(base)) {}

const std::optional<ReleaseSource>& ReleaseSource::official()
{
    static const std::optional<ReleaseSource> source = []() -> std::optional<ReleaseSource> {
        const QString text = QString::fromUtf8(FERROW_RCLONE_DOWNLOAD_SITE);
        if (text.isEmpty())
            return std::nullopt;
        const QUrl url(text, QUrl::StrictMode);
        // A fixed address that does not read as an HTTPS address is a fault of the build, not of a run.
        Q_ASSERT_X(url.isValid() && url.scheme() == u"https"_s, "ReleaseSource", "bad download site");
        // Tested again because the assertion above is compiled out of release builds.
        if (!url.isValid() || url.scheme() != u"https"_s)
            qFatal("The rclone download site this program was built with is not an HTTPS address.");
        return ReleaseSource(url);
    }();
    return source;
}

QUrl ReleaseSource::appending(const QStringList& parts) const
{
    QUrl url = m_base;
    // Decoded here and encoded again by setPath, so a "%" in a part stays a plain character. A
    // base path of "/a" or "/a/" gives "/a/v1.68.2/SHA256SUMS" alike.
    QString path = url.path(QUrl::FullyDecoded);
    for (const QString& part : parts) {
        if (!path.endsWith(u'/'))
            path += u'/';
        path += part;
    }
    url.setPath(path, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QUrl ReleaseSource::versionFile() const
{
    return appending({u"version.txt"_s});
}

QUrl ReleaseSource::sums(const QString& version) const
{
    return appending({u"v"_s + version, u"SHA256SUMS"_s});
}

QString ReleaseSource::zipName(const QString& version, RcloneArch arch)
{
    return releaseName(version, arch) + u".zip"_s;
}

QUrl ReleaseSource::zip(const QString& version, RcloneArch arch) const
{
    return appending({u"v"_s + version, zipName(version, arch)});
}

QString ReleaseSource::entryName(const QString& version, RcloneArch arch)
{
    return releaseName(version, arch) + u"/rclone"_s;
}

ReleaseVersion::ReleaseVersion(std::array<int, 3> numbers)
    : m_numbers(numbers), m_text(u"%1.%2.%3"_s.arg(numbers[0]).arg(numbers[1]).arg(numbers[2]))
{}

std::optional<ReleaseVersion> ReleaseVersion::fromVersionFile(const QByteArray& file)
{
    if (file.size() > 64)
        return std::nullopt;
    QByteArrayView text(file);
    if (text.endsWith('\n')) {
        text.chop(1);
        if (text.endsWith('\r'))
            text.chop(1);
    }
    constexpr QByteArrayView prefix("rclone v");
    if (!text.startsWith(prefix))
        return std::nullopt;
    text = text.sliced(prefix.size());
    std::array<int, 3> numbers{};
    std::size_t count = 0;
    qsizetype start = 0;
    // Runs one step past the end so that the last number is closed without a dot: "1.68.2" is cut
    // at 1, 4 and 6.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '.')
            continue;
        const QByteArrayView piece = text.sliced(start, i - start);
        start = i + 1;
        // Refuses a fourth number and an empty piece. Six digits at most keep the value within an
        // int, and without leading zeros the rebuilt text equals the one read.
        if (count == numbers.size() || piece.isEmpty() || piece.size() > 6 ||
            (piece.size() > 1 && piece.front() == '0'))
            return std::nullopt;
        int value = 0;
        for (const char c : piece) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        numbers[count++] = value;
    }
    if (count != numbers.size())
        return std::nullopt;
    return ReleaseVersion(numbers);
}

ChecksumList ChecksumList::fromClearSigned(const QString& text)
{
    // Every line break Unicode and the older conventions know, so a list written on any system reads.
    static const QRegularExpression breaks(u"\r\n|[\n\r\v\f\u0085\u2028\u2029]"_s);
    ChecksumList list;
    for (QString line : text.split(breaks, Qt::SkipEmptyParts)) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u"-----BEGIN PGP SIGNATURE"_s))
            break;
        // The shortest entry has 64 digits, two blanks and one character of a name.
        if (line.size() < 67)
            continue;
        bool digits = true;
        for (qsizetype i = 0; i < 64 && digits; ++i) {
            const QChar c = line.at(i);
            digits = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
        }
        // Upper-case digits are refused too, so a digest can be compared as text with the
        // lower-case one FileDigest makes.
        if (!digits || line.at(64) != u' ' || line.at(65) != u' ')
            continue;
        list.m_lines.append({line.left(64), line.mid(66)});
    }
    return list;
}

QString ChecksumList::sha256ForFile(const QString& name) const
{
    const Line* found = nullptr;
    for (const Line& line : m_lines) {
        if (line.name != name)
            continue;
        // A second entry is refused even if its digest is the same, rather than letting the order
        // of the list decide.
        if (found)
            throw UpdateFailure(UpdateFailure::Case::checksumMissing);
        found = &line;
    }
    if (!found)
        throw UpdateFailure(UpdateFailure::Case::checksumMissing);
    return found->digest;
}

} // namespace RcloneKit
