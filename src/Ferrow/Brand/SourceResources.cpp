/*
 * Locates resource folders on disk. standard() gathers the places to look for this process, and
 * find() tries them in order and returns the first that fits; a place that fails only passes the
 * search on to the next.
 */
#include "Ferrow/Brand/SourceResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace Ferrow::SourceResources {

namespace {

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

std::optional<QString> folder(const QString& name, const QString& fromFile)
{
    QDir dir = QFileInfo(fromFile).absoluteDir();
    for (int looked = 0; looked < 8; ++looked) {
        const QString candidate = dir.filePath(QStringLiteral("resources/") + name);
        if (QFileInfo::exists(candidate))
            return candidate;
        // Stops early at the root, which has no parent.
        if (!dir.cdUp())
            break;
    }
    return std::nullopt;
}

bool isInsideApp(const std::optional<QString>& folder, const std::optional<QString>& bundled)
{
    if (!folder || !bundled)
        return false;
    const QString inner = QDir::cleanPath(QDir(*folder).absolutePath());
    const QString outer = QDir::cleanPath(QDir(*bundled).absolutePath());
    // The added slash makes the match end at a folder name: "/usr/share/ferrow2/x" is not inside
    // "/usr/share/ferrow". Paths are compared as text, so symbolic links are not resolved.
    return inner.startsWith(outer + QLatin1Char('/'));
}

std::optional<QString> bundled()
{
    // A program in /usr/bin gives /usr/share/ferrow.
    const QString path =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/ferrow"));
    if (isFolder(path))
        return path;
    return std::nullopt;
}

std::optional<QString> find(const QString& name, const Search& search)
{
    if (search.bundled) {
        const QString inside = QDir(*search.bundled).filePath(name);
        if (isFolder(inside))
            return inside;
    }
    // The variable names the wanted folder itself, so `name` is not added to it as it is for the
    // other two places.
    if (isFolder(search.variable))
        return search.variable;
    if (!search.sourceFile.isEmpty())
        return folder(name, search.sourceFile);
    return std::nullopt;
}

Search standard(const char* variable)
{
    Search search;
    search.bundled = bundled();
    search.variable = qEnvironmentVariable(variable);
#if !defined(NDEBUG) && defined(FERROW_BRAND_SOURCE)
    // Left empty in other builds, which makes find() end after the variable.
    search.sourceFile = QStringLiteral(FERROW_BRAND_SOURCE);
#endif
    return search;
}

} // namespace Ferrow::SourceResources
