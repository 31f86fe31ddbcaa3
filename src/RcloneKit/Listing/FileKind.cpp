/*
 * Sorts entries into coarse kinds without reading any content. An entry's folder flag decides
 * first; all else goes by name, tested against the report prefix and then by its lower-cased
 * extension. The extension tables are built once, on first use, and shared by all later calls.
 */
#include "RcloneKit/Listing/FileKind.h"

#include <QSet>
#include <array>
#include <utility>

namespace RcloneKit {

namespace {

QSet<QString> setOf(std::initializer_list<const char*> extensions)
{
    QSet<QString> out;
    for (const char* e : extensions)
        out.insert(QString::fromLatin1(e));
    return out;
}

using Table = std::pair<FileKind, QSet<QString>>;

// Looked up in this order; no extension stands in two tables.
const std::array<Table, 5>& tables()
{
    // Extensions must be written here in lower case and without the dot, since the lookup
    // lower-cases what follows the dot; "MOV" in a table would never match.
    static const std::array<Table, 5> all{
        Table{FileKind::video, setOf({"mov", "mp4", "m4v", "mxf", "mkv", "avi", "webm", "mts", "m2ts", "wmv",
                                      "mpg", "mpeg", "braw", "r3d", "ari", "arx", "nev", "cine"})},
        Table{FileKind::audio,
              setOf({"wav", "aif", "aiff", "mp3", "m4a", "aac", "flac", "ogg", "bwf", "caf", "wma", "opus"})},
        Table{FileKind::image, setOf({"jpg", "jpeg", "png", "tif", "tiff", "heic", "heif", "dng",
                                      "exr", "psd",  "psb", "gif", "webp", "bmp",  "dpx",  "tga",
                                      "cr2", "cr3",  "arw", "nef", "raf",  "orf",  "rw2",  "svg"})},
        Table{FileKind::document,
              setOf({"pdf", "txt",    "md",      "rtf",  "doc",  "docx", "xls",  "xlsx", "csv",
                     "key", "pages",  "numbers", "ppt",  "pptx", "odt",  "xml",  "json", "html",
                     "edl", "fcpxml", "aaf",     "otio", "srt",  "vtt",  "cube", "3dl",  "drp"})},
        Table{FileKind::archive,
              setOf({"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "dmg", "iso", "sit", "dra"})},
    };
    return all;
}

} // namespace

QList<FileKind> allFileKinds()
{
    return {FileKind::folder,   FileKind::video,   FileKind::audio,  FileKind::image,
            FileKind::document, FileKind::archive, FileKind::report, FileKind::other};
}

const QString& uploadReportPrefix()
{
    static const QString prefix = QStringLiteral("!UPLOAD FINISHED REPORT");
    return prefix;
}

FileKind fileKindOf(const RemoteEntry& entry)
{
    // The flag wins over the name, so a folder called "clip.mov" is still a folder.
    return entry.isDir ? FileKind::folder : fileKindOf(entry.name());
}

FileKind fileKindOf(const QString& name)
{
    // Before the extension, so a report's ".txt" does not make it a document.
    if (name.startsWith(uploadReportPrefix()))
        return FileKind::report;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading one (0). "a.tar.gz" goes on with "gz" and is an
    // archive; "notes." goes on with an empty extension, which no table holds, and ends as other.
    if (dot <= 0)
        return FileKind::other;
    const QString extension = name.mid(dot + 1).toLower();
    for (const auto& [kind, extensions] : tables())
        if (extensions.contains(extension))
            return kind;
    return FileKind::other;
}

} // namespace RcloneKit
