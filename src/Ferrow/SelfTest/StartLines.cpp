#include "Ferrow/SelfTest/StartLines.h"

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Logos.h"
#include "Ferrow/Brand/SourceResources.h"
#include "Ferrow/SelfTest/ReportWords.h"
#include "Ferrow/Services/AppId.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <QSysInfo>

using namespace RcloneKit;

namespace Ferrow::SelfTest::Lines {

QString started(const QDateTime& now)
{
    return QStringLiteral("self-test started ") + ReportWords::dateTime(now);
}

QString process()
{
    return QStringLiteral("process %1, %2")
        .arg(QCoreApplication::applicationPid())
        .arg(QSysInfo::prettyProductName());
}

QString bundle()
{
    const QString program = QCoreApplication::applicationFilePath();
    return QStringLiteral("bundle %1, id %2, version %3 (none)")
        .arg(program.isEmpty() ? QStringLiteral("none") : program, AppId::name(),
             QStringLiteral(FERROW_VERSION));
}

QString fonts()
{
    QStringList items;
    for (const Fonts::Face face : {Fonts::Face::latoRegular, Fonts::Face::latoBold, Fonts::Face::latoBlack,
                                   Fonts::Face::barlowSemiBold}) {
        const QFont font = Fonts::face(face, 15);
        // A family with other weights stands in for a missing one under the asked weight: only the
        // face actually matched, read back from the font database, tells that it is there.
        const QFontInfo info(font);
        const bool there = info.family() == font.family() &&
                           QFontDatabase::weight(info.family(), info.styleName()) == font.weight();
        items.append(Fonts::postScriptName(face) + u'=' +
                     (there ? QStringLiteral("ok") : QStringLiteral("MISSING")));
    }
    return QStringLiteral("fonts ") + items.join(u' ');
}

QString rclone(const QString& phase, const std::optional<RcloneInstall>& install, int found)
{
    return QStringLiteral("rclone phase=%1 in use=%2 v%3 found=%4")
        .arg(phase, install ? install->url : QStringLiteral("none"),
             install ? install->version : QStringLiteral("-"), QString::number(found));
}

QString logos(Logos& logos)
{
    const QStringList& names = RemoteDirectory::allLogoNames();
    int loaded = 0;
    for (const QString& name : names)
        loaded += logos.image(name) ? 1 : 0;
    return QStringLiteral("logos %1 of %2 load").arg(loaded).arg(names.size());
}

QString resources(const std::optional<QString>& fonts, const std::optional<QString>& logos,
                  const std::optional<QString>& bundled)
{
    const auto where = [&bundled](const std::optional<QString>& folder) {
        return SourceResources::isInsideApp(folder, bundled) ? QStringLiteral("the app")
                                                             : QStringLiteral("outside the app");
    };
    return QStringLiteral("resources: fonts from %1, logos from %2").arg(where(fonts), where(logos));
}

} // namespace Ferrow::SelfTest::Lines
