/*
 * Finds a logo in the cache or loads it from the folder, and returns a pointer that the cache
 * owns, so callers must not delete it.
 */
#include "Ferrow/Brand/Logos.h"

#include "Ferrow/Brand/SourceResources.h"

#include <QDir>
#include <QFileInfo>
#include <QSvgRenderer>

namespace Ferrow {

Logos::Logos(std::optional<QString> folder) : m_folder(std::move(folder)) {}

Logos& Logos::standard()
{
    // Built on the first call; the folder found then is kept until the process ends.
    static Logos logos(SourceResources::find(QStringLiteral("logos"), SourceResources::standard("FR_LOGOS")));
    return logos;
}

QSvgRenderer* Logos::image(const QString& name)
{
    if (const auto found = m_cache.constFind(name); found != m_cache.constEnd())
        return found->get();
    if (!m_folder)
        return nullptr;
    const QString path = QDir(*m_folder).filePath(name + QStringLiteral(".svg"));
    if (!QFileInfo(path).isFile())
        return nullptr;
    auto svg = std::make_shared<QSvgRenderer>(path);
    if (!svg->isValid() || svg->defaultSize().width() <= 0)
        return nullptr;
    m_cache.insert(name, svg);
    return svg.get();
}

} // namespace Ferrow
