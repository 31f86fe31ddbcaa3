#include "Ferrow/BrowserViews/FinderIcons.h"

#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "RcloneKit/Listing/FileKind.h"

#include <QDir>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

namespace Ferrow {

using namespace RcloneKit;

namespace {

QHash<QString, QIcon>& byType()
{
    static QHash<QString, QIcon> cache;
    return cache;
}

int& made()
{
    static int count = 0;
    return count;
}

QString symbolFor(FileKind kind)
{
    switch (kind) {
    case FileKind::folder:
        return QStringLiteral("folder.fill");
    case FileKind::video:
        return QStringLiteral("film");
    case FileKind::audio:
        return QStringLiteral("waveform");
    case FileKind::image:
        return QStringLiteral("photo");
    case FileKind::document:
        return QStringLiteral("doc.text");
    case FileKind::archive:
        return QStringLiteral("doc.zipper");
    case FileKind::report:
        return QStringLiteral("doc.text.fill");
    case FileKind::other:
        break;
    }
    return QStringLiteral("doc");
}

QIcon symbolIcon(const QString& name)
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Glyph::paint(painter, QPointF(8, 8), name, 16 / Glyph::kFrame, Palette::textSecondary());
    painter.end();
    return QIcon(pixmap);
}

QIcon themed(const QString& name, const QString& generic, const QString& symbol)
{
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() && !generic.isEmpty())
        icon = QIcon::fromTheme(generic);
    return icon.isNull() ? symbolIcon(symbol) : icon;
}

} // namespace

QIcon FinderIcons::forKind(const QString& kindKey)
{
    const auto found = byType().constFind(kindKey);
    if (found != byType().cend())
        return *found;
    ++made();
    QIcon icon;
    if (kindKey == u"/") {
        icon = themed(QStringLiteral("folder"), {}, symbolFor(FileKind::folder));
    } else {
        const QMimeDatabase types;
        const QMimeType type =
            kindKey.isEmpty()
                ? types.mimeTypeForName(QStringLiteral("application/octet-stream"))
                : types.mimeTypeForFile(QStringLiteral("name.") + kindKey, QMimeDatabase::MatchExtension);
        icon = themed(type.iconName(), type.genericIconName(),
                      symbolFor(fileKindOf(QStringLiteral("name.") + kindKey)));
    }
    byType().insert(kindKey, icon);
    return icon;
}

std::optional<QString> FinderIcons::specialFolderIcon(const QString& path)
{
    static const QList<QPair<QStandardPaths::StandardLocation, QString>> places{
        {QStandardPaths::HomeLocation, QStringLiteral("user-home")},
        {QStandardPaths::DesktopLocation, QStringLiteral("user-desktop")},
        {QStandardPaths::DocumentsLocation, QStringLiteral("folder-documents")},
        {QStandardPaths::DownloadLocation, QStringLiteral("folder-download")},
        {QStandardPaths::MusicLocation, QStringLiteral("folder-music")},
        {QStandardPaths::PicturesLocation, QStringLiteral("folder-pictures")},
        {QStandardPaths::MoviesLocation, QStringLiteral("folder-videos")},
    };
    const QString clean = QDir::cleanPath(path);
    const QString home = QDir::cleanPath(QDir::homePath());
    for (const auto& [location, icon] : places) {
        const QString at = QDir::cleanPath(QStandardPaths::writableLocation(location));
        // A desktop without its own folders gives the home folder for each of them.
        if (!at.isEmpty() && at == clean && (location == QStandardPaths::HomeLocation || at != home))
            return icon;
    }
    return std::nullopt;
}

QIcon FinderIcons::forLocalFolder(const QString& path, bool exists)
{
    if (exists) {
        if (const auto special = specialFolderIcon(path)) {
            const QString key = QStringLiteral("/") + *special;
            const auto found = byType().constFind(key);
            if (found != byType().cend())
                return *found;
            ++made();
            const QIcon icon = themed(*special, QStringLiteral("folder"), symbolFor(FileKind::folder));
            byType().insert(key, icon);
            return icon;
        }
    }
    return forKind(QStringLiteral("/"));
}

int FinderIcons::madeCount()
{
    return made();
}

QList<QUrl> QuickLookFiles::urls(const QList<RemoteEntry>& entries)
{
    QList<QUrl> out;
    for (const RemoteEntry& entry : entries) {
        if (entry.id.startsWith(QChar(0)) || !entry.location.path.startsWith(QLatin1Char('/')))
            continue;
        QString path = entry.location.path;
        if (entry.isDir && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        out.append(QUrl::fromLocalFile(path));
    }
    return out;
}

} // namespace Ferrow
