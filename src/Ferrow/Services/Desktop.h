#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace Ferrow {

// Opening and showing this computer's files the way the desktop does. Task rows, the comparison sheet
// and the journal's commands reach the desktop only through this, so their tests pass a fake.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens the file in its default program, or the folder in the file manager. When nothing stands at
    // the path any more, shows where it was in the file manager instead.
    virtual void open(const QString& path) = 0;
    // Shows the file or folder selected in a file manager window.
    virtual void reveal(const QString& path) = 0;
    // Shows the items selected together, as far as the file manager can; by default one by one.
    virtual void revealAll(const QStringList& paths)
    {
        for (const QString& path : paths)
            reveal(path);
    }
    // Opens a web address in the default browser; by default nothing opens.
    virtual void openAddress(const QUrl& address) { (void)address; }
};

// The desktop of this session: xdg-open opens; the file manager's ShowItems on the session bus shows,
// else xdg-open of the folder that holds the item. Nothing waits for the program that opens: only a
// desktop that has neither a file manager on the bus nor xdg-open is told of, through the notice, in a
// sentence that says what is missing, with the full path of what could not be opened or shown.
class SystemDesktop final : public Desktop {
public:
    explicit SystemDesktop(QDBusConnection bus = QDBusConnection::sessionBus(),
                           QString opener = QStringLiteral("xdg-open"));

    // What the notice says when nothing could open a file, or show one in a folder.
    static QString noOpenerSentence();
    static QString noFileManagerSentence();
    // Where every desktop of this process says what is missing, and the path it could not open or
    // show, while `owner` lives; the main window sets it. Cleared only by the owner that set it.
    using Notice = std::function<void(const QString& sentence, const QString& path)>;
    static void setNotice(QObject* owner, Notice notice);
    static void clearNotice(const QObject* owner);

    void open(const QString& path) override;
    void reveal(const QString& path) override;
    // One ShowItems call for them all; without a file manager the folder of the first opens.
    void revealAll(const QStringList& paths) override;
    void openAddress(const QUrl& address) override;

private:
    QDBusConnection m_bus;
    QString m_opener;
};

} // namespace Ferrow
