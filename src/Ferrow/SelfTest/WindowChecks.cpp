#include "Ferrow/SelfTest/WindowChecks.h"

#include "Ferrow/SelfTest/ReportWords.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStyle>
#include <algorithm>

namespace Ferrow::SelfTest {

namespace {

QStringList titlesOf(const QList<MenuTitles>& menus, const QString& title)
{
    for (const MenuTitles& menu : menus)
        if (menu.title == title)
            return menu.items;
    return {};
}

bool holdsAll(const QStringList& items, const QStringList& wanted)
{
    return std::all_of(wanted.cbegin(), wanted.cend(),
                       [&](const QString& one) { return items.contains(one); });
}

QString unqualified(const char* className)
{
    const QString name = QString::fromLatin1(className);
    return name.mid(name.lastIndexOf(u':') + 1);
}

// The picture's line, or nothing when it could not be written.
void savePicture(const QPixmap& picture, const QString& path, const QString& words,
                 const std::function<void(const QString&)>& write)
{
    if (picture.isNull() || !picture.save(path, "PNG"))
        return;
    write(QStringLiteral("%1: %2 (%3 x %4)").arg(words, path).arg(picture.width()).arg(picture.height()));
}

} // namespace

QList<MenuTitles> menuTitles(const QMenuBar* bar)
{
    QList<MenuTitles> out;
    if (!bar)
        return out;
    for (const QAction* item : bar->actions()) {
        if (!item->menu())
            continue;
        MenuTitles menu{item->text().remove(u'&'), {}};
        for (const QAction* entry : item->menu()->actions())
            menu.items.append(entry->text().remove(u'&'));
        out.append(menu);
    }
    return out;
}

QString menusLine(const QList<MenuTitles>& menus)
{
    const QStringList file = titlesOf(menus, QStringLiteral("File"));
    const QStringList view = titlesOf(menus, QStringLiteral("View"));
    const bool fileKeeps =
        holdsAll(file, {QStringLiteral("Upload Files…"), QStringLiteral("Upload Folder…"),
                        QStringLiteral("Download…"), QStringLiteral("Add Remote…"),
                        QStringLiteral("New Folder"), QStringLiteral("Rename…"), QStringLiteral("Delete…")});
    const bool newWindow = std::any_of(file.cbegin(), file.cend(), [](const QString& title) {
        return title.contains(u"New") && title.contains(u"Window");
    });
    const bool viewHolds =
        holdsAll(view, {QStringLiteral("Sort By"), QStringLiteral("Calculate All Sizes"),
                        QStringLiteral("Filter"), QStringLiteral("Refresh")}) &&
        (view.contains(QStringLiteral("Show Status")) || view.contains(QStringLiteral("Hide Status")));
    QString verdict = QStringLiteral("ok");
    if (!fileKeeps || newWindow || !viewHolds) {
        QStringList dump;
        for (const MenuTitles& menu : menus) {
            QStringList shown = menu.items;
            shown.removeAll(QString());
            dump.append(menu.title + u':' + shown.join(u'|'));
        }
        verdict = QStringLiteral("PROBLEM menus=") + dump.join(QStringLiteral(" / "));
    }
    return QStringLiteral(
               "menus: File keeps its commands=%1 no New Window=%2 View holds Status, Sort By, sizes, "
               "Filter, Refresh=%3 %4")
        .arg(ReportWords::boolean(fileKeeps), ReportWords::boolean(!newWindow),
             ReportWords::boolean(viewHolds), verdict);
}

QString picturePath(const QString& reportPath, const QString& suffix)
{
    const QString suffixOfName = QFileInfo(reportPath).suffix();
    const QString stem = suffixOfName.isEmpty() ? reportPath : reportPath.chopped(suffixOfName.size() + 1);
    return stem + suffix;
}

void windowLines(bool real, const QString& reportPath, const std::function<void(const QString&)>& write)
{
    int shownWindows = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        ++shownWindows;
        auto* main = qobject_cast<QMainWindow*>(window);
        QWidget* content = main ? main->centralWidget() : window;
        const QRect frame = window->frameGeometry();
        const QRect contentRect = content && content != window
                                      ? QRect(content->mapTo(window, QPoint()), content->size())
                                      : window->rect();
        QString title = window->windowTitle();
        if (real && title != u"Ferrow")
            title = QStringLiteral("(a place, not written here)");
        write(QStringLiteral("window '%1' frame=%2 content=%3 titlebar=%4 appearance=%5")
                  .arg(title, ReportWords::rectangle(frame), ReportWords::rectangle(contentRect),
                       ReportWords::number(double(frame.height() - contentRect.height())),
                       window->style()->name()));
        write(QStringLiteral("window chrome: flags=0x%1 state=%2")
                  .arg(QString::number(uint(window->windowFlags().toInt()), 16))
                  .arg(window->windowState().toInt()));
        const QColor background = window->palette().color(QPalette::Window).toRgb();
        write(QStringLiteral("window background r=%1 g=%2 b=%3")
                  .arg(int(background.redF() * 255))
                  .arg(int(background.greenF() * 255))
                  .arg(int(background.blueF() * 255)));
        if (real) {
            write(QStringLiteral("pictures of the window are not saved on a real configuration"));
            continue;
        }
        QStringList children;
        for (const QObject* child : window->children())
            if (child->isWidgetType())
                children.append(unqualified(child->metaObject()->className()));
        write(QStringLiteral("frame view %1, subviews: %2")
                  .arg(unqualified(window->metaObject()->className()), ReportWords::texts(children)));
        // A second shown window keeps the first one's pictures: its own carry its number.
        const QString number = shownWindows > 1 ? QStringLiteral("-%1").arg(shownWindows) : QString();
        savePicture(window->grab(), picturePath(reportPath, QStringLiteral("-frame%1.png").arg(number)),
                    QStringLiteral("picture of the whole window frame written"), write);
        if (content)
            savePicture(content->grab(), picturePath(reportPath, QStringLiteral("-window%1.png").arg(number)),
                        QStringLiteral("picture of the window written"), write);
    }
}

} // namespace Ferrow::SelfTest
