#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QMenuBar;

namespace Ferrow::SelfTest {

// One menu of the menu bar: its title and its items' titles in menu order, each without its '&'
// (a separator gives an empty title).
struct MenuTitles {
    QString title;
    QStringList items;
};
QList<MenuTitles> menuTitles(const QMenuBar* bar);

// Whether File keeps the browser's commands and opens no new window, and View holds the status
// toggle, the order, the sizes, the filter and a refresh; the whole menu bar follows a problem.
QString menusLine(const QList<MenuTitles>& menus);

// Where the pictures of a window go: the report's path without its extension, then the suffix.
QString picturePath(const QString& reportPath, const QString& suffix);

// For each shown window: its frame, content and style, its chrome and background, and on a fixture
// run the pictures of the whole window and of its content beside the report. A window's title other
// than the main window's may name a place of a real configuration, and is not written there.
void windowLines(bool real, const QString& reportPath, const std::function<void(const QString&)>& write);

} // namespace Ferrow::SelfTest
