#include "Ferrow/Window/Sheets.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/CutName.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Services/Terminal.h"
#include "RcloneKit/Listing/NameTwins.h"
#include "RcloneKit/Util/Format.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QShortcut>

using namespace RcloneKit;

namespace Ferrow {

namespace {

constexpr int sheetWidth = 440;

QFont regular15()
{
    return Fonts::face(Fonts::Face::latoRegular, 15);
}

QFont bold15()
{
    return Fonts::face(Fonts::Face::latoBold, 15);
}

CapsButton* cancelButton(const ViewEnv& env, QWidget* parent)
{
    CapsButton::Look look{QStringLiteral("Cancel"), QStringLiteral("xmark")};
    look.help = QStringLiteral("Close this without doing anything.");
    look.keys = tipKeys(QKeySequence(Qt::Key_Escape));
    look.side = TipSide::above;
    auto* button = new CapsButton(env, look, parent);
    button->setObjectName(QStringLiteral("cancel"));
    return button;
}

// The buttons at the right end of a sheet.
QWidget* buttonRow(std::initializer_list<QWidget*> buttons, int spacing, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0)
        layout->setSpacing(spacing);
    layout->addStretch(1);
    for (QWidget* button : buttons) {
        button->setParent(row);
        layout->addWidget(button);
    }
    return row;
}

QWidget* column(QWidget* parent = nullptr)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    return box;
}

// The full path of what could not be shown, in the fixed-pitch face, to be selected or copied; a long
// path breaks anywhere rather than widening the sheet. Returns its Copy button, for the sheet's foot.
CapsButton* pathRow(const ViewEnv& env, const QString& path, QVBoxLayout& layout, QWidget* content)
{
    auto* text = new QLabel(path, content);
    text->setObjectName(QStringLiteral("path"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setFont(Fonts::figures(13));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, Palette::text());
    text->setPalette(p);
    layout.addWidget(text);
    CapsButton::Look look{QStringLiteral("Copy"), QStringLiteral("doc.on.doc")};
    look.help =
        QStringLiteral("Put the path on the clipboard, to paste it into a file manager or a terminal.");
    look.side = TipSide::above;
    auto* copy = new CapsButton(env, look, content);
    copy->setObjectName(QStringLiteral("copyPath"));
    QObject::connect(copy, &CapsButton::clicked, copy,
                     [path] { QGuiApplication::clipboard()->setText(path); });
    return copy;
}

// Return anywhere in the sheet runs its default action.
void defaultKey(SheetFrame* frame, std::function<void()> action)
{
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), frame);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, frame, action);
    }
}

} // namespace

namespace DeleteWords {

QString title(const QList<RemoteEntry>& entries, bool toTrash)
{
    if (entries.size() == 1) {
        const QString kind = entries.front().isDir ? QStringLiteral("folder") : QStringLiteral("file");
        return toTrash ? QStringLiteral("Move this ") + kind + QStringLiteral(" to the Trash?")
                       : QStringLiteral("Delete this ") + kind + u'?';
    }
    const QString count = Format::number(entries.size());
    return toTrash ? QStringLiteral("Move ") + count + QStringLiteral(" items to the Trash?")
                   : QStringLiteral("Delete ") + count + QStringLiteral(" items?");
}

QString from(const RemoteLocation& place, bool toTrash)
{
    if (toTrash)
        return QStringLiteral("from ") + (place.path.isEmpty() ? QStringLiteral("/") : place.path);
    return QStringLiteral("from ") + place.shown();
}

QString breakable(const QString& name)
{
    QString out = name;
    out.replace(u'_', QStringLiteral("_\u200B"));
    return out;
}

QStringList listed(const QList<RemoteEntry>& entries)
{
    QStringList names;
    const qsizetype shown = entries.size() >= 6 ? 5 : entries.size();
    for (qsizetype i = 0; i < shown; ++i)
        names.append(entries[i].name());
    return names;
}

std::optional<QString> more(const QList<RemoteEntry>& entries)
{
    if (entries.size() < 6)
        return std::nullopt;
    return QStringLiteral("and ") + Format::number(entries.size() - 5) + QStringLiteral(" more");
}

} // namespace DeleteWords

QPoint SheetPlace::topLeft(const QSize& sheet, const QRect& window, const QRect& area)
{
    const QRect room = area.isValid() ? area : window;
    int x = room.left() + (room.width() - sheet.width()) / 2;
    x = std::max(x, room.left());
    x = std::min(x, window.left() + window.width() - sheet.width());
    x = std::max(x, window.left());
    int y = room.top() + std::max(0, (room.height() - sheet.height()) / 2);
    y = std::min(y, window.top() + window.height() - sheet.height());
    y = std::max(y, window.top());
    return {x, y};
}

void SheetPlace::place(SheetFrame& frame, const std::function<QRect()>& area, QWidget* window)
{
    if (!area || !window)
        return;
    frame.adjustSize();
    const QRect over(window->mapToGlobal(QPoint(0, 0)), window->size());
    frame.move(SheetPlace::topLeft(frame.size(), over, area()));
}

namespace AddRemoteWords {

QString command(const std::optional<QString>& configPath)
{
    QString out = QStringLiteral("rclone config");
    if (configPath && !configPath->isEmpty())
        out += QStringLiteral(" --config ") + Terminal::quote(*configPath);
    return out;
}

QString detail(const std::optional<QString>& configPath, bool opens)
{
    const QString run = QStringLiteral("\u201C") + command(configPath) + QStringLiteral("\u201D");
    const QString start = opens ? QStringLiteral("Open Terminal runs ") + run +
                                      QStringLiteral(" in a terminal window; answer its questions there.")
                                : QStringLiteral("In a terminal window, run ") + run +
                                      QStringLiteral(" and answer its questions.");
    return start + QStringLiteral(" The new remote shows here when you come back to Ferrow.");
}

} // namespace AddRemoteWords

SheetHost::SheetHost(const ViewEnv& env, BrowserModel& browser, SheetCommands commands, QWidget* window)
    : m_env(env), m_browser(browser), m_commands(std::move(commands)), m_window(window)
{
    connect(&browser, &BrowserModel::changed, this, &SheetHost::follow);
    follow();
}

SheetHost::~SheetHost()
{
    close();
}

void SheetHost::close()
{
    if (!m_open)
        return;
    SheetFrame* frame = m_open;
    m_open = nullptr;
    m_openId.reset();
    frame->disconnect(this);
    frame->close();
    frame->deleteLater();
}

void SheetHost::follow()
{
    const std::optional<BrowserSheet>& sheet = m_browser.sheet();
    if (!sheet) {
        const bool wasOpen = bool(m_open);
        close();
        if (wasOpen)
            emit closed();
        return;
    }
    if (m_openId == sheet->id() && m_open)
        return;
    close();
    SheetFrame* frame = make(*sheet);
    if (!frame) {
        // A sheet of a view still to come: cleared at once, so the panel is not left waiting on it.
        m_browser.setSheet(std::nullopt);
        return;
    }
    m_open = frame;
    m_openId = sheet->id();
    connect(frame, &QDialog::finished, this, [this, frame] {
        if (m_open != frame)
            return;
        m_open = nullptr;
        m_openId.reset();
        frame->deleteLater();
        m_browser.setSheet(std::nullopt);
        if (!m_open)
            emit closed();
    });
    if (!m_env.isSnapshot) {
        SheetPlace::place(*frame, m_area, m_window);
        frame->open();
    }
}

SheetFrame* SheetHost::make(const BrowserSheet& sheet)
{
    BrowserModel& browser = m_browser;
    SheetFrame* frame = nullptr;
    QWidget* content = column();
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    // The row of buttons each of these sheets ends with, which stays in sight when its content scrolls.
    QWidget* foot = nullptr;
    const auto addFoot = [&](QWidget* row) {
        foot = row;
        layout->addWidget(row);
    };

    auto nameSheet = [&](const QString& title, const QString& action, const QString& first,
                         std::function<void(const QString&)> submit) {
        BrandField::Look look{QStringLiteral("Name")};
        look.autofocus = true;
        auto* field = new BrandField(m_env, look, first, content);
        field->setObjectName(QStringLiteral("nameField"));
        layout->addWidget(field);
        auto* cancel = cancelButton(m_env, content);
        CapsButton::Look go{action, QStringLiteral("checkmark"), true};
        go.help = title == QStringLiteral("Rename") ? QStringLiteral("Change the name.")
                                                    : QStringLiteral("Make the folder.");
        go.keys = tipKeys(QKeySequence(Qt::Key_Return));
        go.side = TipSide::above;
        auto* button = new CapsButton(m_env, go, content);
        button->setObjectName(QStringLiteral("submit"));
        addFoot(buttonRow({cancel, button}, 18, content));
        frame = new SheetFrame(m_env,
                               {title,
                                title == QStringLiteral("Rename") ? QStringLiteral("pencil")
                                                                  : QStringLiteral("folder.badge.plus"),
                                std::nullopt, sheetWidth},
                               content, m_window);
        // The text goes to the model exactly as typed: the model trims it and says what it refuses.
        auto run = [field, submit] { submit(field->text()); };
        connect(field, &BrandField::submitted, frame, run);
        connect(button, &CapsButton::clicked, frame, run);
        connect(cancel, &CapsButton::clicked, frame, &QDialog::reject);
        defaultKey(frame, run);
    };

    auto okSheet = [&](const QString& title, const std::optional<QString>& detail, const QString& path = {}) {
        if (detail) {
            auto* text = new QLabel(*detail, content);
            text->setObjectName(QStringLiteral("failureDetail"));
            text->setWordWrap(true);
            text->setFont(regular15());
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            QPalette p = text->palette();
            p.setColor(QPalette::WindowText, Palette::text());
            text->setPalette(p);
            layout->addWidget(text);
        }
        CapsButton* copy = path.isEmpty() ? nullptr : pathRow(m_env, path, *layout, content);
        CapsButton::Look ok{QStringLiteral("OK"), QStringLiteral("checkmark"), true};
        ok.help = QStringLiteral("Close this message.");
        ok.keys = tipKeys(QKeySequence(Qt::Key_Return));
        auto* button = new CapsButton(m_env, ok, content);
        button->setObjectName(QStringLiteral("ok"));
        addFoot(copy ? buttonRow({copy, button}, 18, content) : buttonRow({button}, -1, content));
        // A message is its title: all of it shows, however many lines it takes.
        frame = new SheetFrame(m_env, {title, std::nullopt, std::nullopt, sheetWidth, detail ? 2 : 0},
                               content, m_window);
        connect(button, &CapsButton::clicked, frame, &QDialog::accept);
        defaultKey(frame, [frame] { frame->accept(); });
    };

    if (const auto* rename = sheet.as<BrowserSheet::Rename>()) {
        const RemoteEntry entry = rename->entry;
        nameSheet(QStringLiteral("Rename"), QStringLiteral("Rename"), entry.name(),
                  [this, entry](const QString& text) {
                      if (m_commands.rename)
                          m_commands.rename(m_browser, entry, text);
                      else
                          m_browser.setSheet(std::nullopt);
                  });
    } else if (sheet.is<BrowserSheet::NewFolder>()) {
        nameSheet(QStringLiteral("New folder"), QStringLiteral("Create"), QString(),
                  [this](const QString& text) {
                      if (m_commands.createFolder)
                          m_commands.createFolder(m_browser, text);
                      else
                          m_browser.setSheet(std::nullopt);
                  });
    } else if (const auto* del = sheet.as<BrowserSheet::Delete>()) {
        const QList<RemoteEntry> entries = del->entries;
        const bool local = browser.side() == BrowserModel::Side::local;
        const bool toTrash = local && !del->forGood;
        if (entries.size() == 1) {
            auto* name = new BrandLabel(
                DeleteWords::breakable(entries.front().name()),
                {entries.front().isDir ? bold15() : regular15(), Palette::text(), 1000, Cut::none}, content);
            name->setObjectName(QStringLiteral("deleteName"));
            layout->addWidget(name);
        }
        if (browser.location()) {
            auto* from = new BrandLabel(DeleteWords::from(*browser.location(), local),
                                        {regular15(), Palette::textSecondary(), 1, Cut::middle}, content);
            from->setObjectName(QStringLiteral("deleteFrom"));
            layout->addWidget(from);
        }
        if (entries.size() >= 2) {
            auto* list = new QWidget(content);
            list->setObjectName(QStringLiteral("deleteList"));
            auto* lines = new QVBoxLayout(list);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(4);
            const QStringList names = DeleteWords::listed(entries);
            const QHash<qsizetype, QString> middles = NameTwins::middles(names);
            for (qsizetype i = 0; i < names.size(); ++i) {
                const auto middle = middles.constFind(i);
                auto* line = new CutName(
                    names[i], middle == middles.cend() ? std::nullopt : std::optional<QString>(*middle),
                    entries[i].isDir ? bold15() : regular15(), Palette::text(), regular15(), list);
                line->setToolTip(names[i]);
                lines->addWidget(line);
            }
            if (const auto more = DeleteWords::more(entries)) {
                auto* tail = new BrandLabel(*more, {regular15(), Palette::textSecondary()}, list);
                tail->setObjectName(QStringLiteral("deleteMore"));
                lines->addWidget(tail);
            }
            layout->addWidget(list);
        }
        if (!del->note.isEmpty()) {
            auto* note = new BrandLabel(del->note, {regular15(), Palette::text(), 1000, Cut::none}, content);
            note->setObjectName(QStringLiteral("deleteNote"));
            layout->addWidget(note);
        }
        auto* cancel = cancelButton(m_env, content);
        CapsButton::Look go{toTrash ? QStringLiteral("Move to Trash") : QStringLiteral("Delete"),
                            QStringLiteral("trash"), true};
        go.help =
            toTrash ? QStringLiteral("Move these items to the Trash. They stay there until you empty it.")
            : local
                ? QStringLiteral(
                      "Delete these items from this computer for good. They cannot be brought back.")
                : QStringLiteral("Delete these items from the remote. Most remotes cannot bring them back.");
        go.side = TipSide::above;
        auto* button = new CapsButton(m_env, go, content);
        button->setObjectName(QStringLiteral("confirm"));
        addFoot(buttonRow({cancel, button}, 18, content));
        frame = new SheetFrame(
            m_env, {DeleteWords::title(entries, toTrash), QStringLiteral("trash"), std::nullopt, sheetWidth},
            content, m_window);
        // No key confirms a deletion: only the button does.
        connect(button, &CapsButton::clicked, frame, [this, entries] {
            if (m_commands.confirmDelete)
                m_commands.confirmDelete(m_browser, entries);
            else
                m_browser.setSheet(std::nullopt);
        });
        connect(cancel, &CapsButton::clicked, frame, &QDialog::reject);
    } else if (const auto* compare = sheet.as<BrowserSheet::Compare>(); compare && m_commands.compare) {
        delete content;
        frame = m_commands.compare(browser, compare->draft, m_window);
    } else if (const auto* upload = sheet.as<BrowserSheet::UploadLater>(); upload && m_commands.uploadLater) {
        delete content;
        frame = m_commands.uploadLater(browser, upload->draft, m_window);
    } else if (sheet.is<BrowserSheet::Accounts>() && m_commands.accounts) {
        delete content;
        frame = m_commands.accounts(browser, m_window);
    } else if ((sheet.is<BrowserSheet::AddRemote>() || sheet.is<BrowserSheet::EditRemote>() ||
                sheet.is<BrowserSheet::RenameRemote>() || sheet.is<BrowserSheet::RemoveRemote>()) &&
               m_commands.remoteSetup) {
        delete content;
        frame = m_commands.remoteSetup(browser, sheet, m_window);
    } else if (sheet.is<BrowserSheet::AddRemote>()) {
        const std::optional<QString> config = browser.app().settings().configPath();
        const bool opens = bool(m_commands.configureInTerminal);
        okSheet(QString::fromUtf8(AddRemoteWords::title), AddRemoteWords::detail(config, opens));
        if (opens) {
            auto* ok = content->findChild<CapsButton*>(QStringLiteral("ok"));
            CapsButton::Look look{QStringLiteral("Open Terminal"), QStringLiteral("terminal"), true};
            look.help = QStringLiteral("Run rclone's questions for a new remote in a terminal window.");
            look.side = TipSide::above;
            auto* open = new CapsButton(m_env, look, ok->parentWidget());
            open->setObjectName(QStringLiteral("openTerminal"));
            static_cast<QHBoxLayout*>(ok->parentWidget()->layout())->insertWidget(1, open);
            static_cast<QHBoxLayout*>(ok->parentWidget()->layout())->setSpacing(18);
            connect(open, &CapsButton::clicked, frame, [this, config] {
                const bool opened = m_commands.configureInTerminal();
                m_browser.setSheet(opened
                                       ? std::nullopt
                                       : std::optional<BrowserSheet>(BrowserSheet::message(
                                             Terminal::noTerminalSentence(AddRemoteWords::command(config)))));
            });
        }
    } else if (const auto* message = sheet.as<BrowserSheet::Message>()) {
        okSheet(message->text, std::nullopt, message->path);
    } else if (const auto* failure = sheet.as<BrowserSheet::Failure>()) {
        okSheet(failure->title, failure->detail);
    } else {
        delete content;
        return nullptr;
    }
    if (foot)
        frame->setFoot(foot);
    frame->setObjectName(QStringLiteral("sheet"));
    return frame;
}

PasswordHost::PasswordHost(const ViewEnv& env, AppModel& app, QWidget* window)
    : m_env(env), m_app(app), m_window(window)
{
    connect(&app, &AppModel::changed, this, &PasswordHost::follow);
    follow();
}

PasswordHost::~PasswordHost()
{
    close();
}

void PasswordHost::close()
{
    if (!m_open)
        return;
    SheetFrame* frame = m_open;
    m_open = nullptr;
    m_shownFor = -1;
    frame->disconnect(this);
    frame->close();
    frame->deleteLater();
}

void PasswordHost::go()
{
    if (!m_field)
        return;
    // The typed text leaves the field at once and lives on only in the root model.
    QString text = m_field->text();
    m_field->setText(QString());
    m_app.tasks().start(m_app.submit(std::move(text)));
}

void PasswordHost::follow()
{
    const auto prompt = m_app.passwordPrompt();
    if (!prompt) {
        close();
        return;
    }
    if (m_open && m_shownFor == int(*prompt))
        return;
    close();
    const bool wrong = *prompt == AppModel::PasswordPrompt::wrong;
    QWidget* content = column();
    auto* layout = static_cast<QVBoxLayout*>(content->layout());
    BrandField::Look look{QStringLiteral("rclone configuration password")};
    look.isSecure = true;
    look.autofocus = true;
    auto* field = new BrandField(m_env, look, QString(), content);
    field->setObjectName(QStringLiteral("passwordField"));
    layout->addWidget(field);
    auto* cancel = cancelButton(m_env, content);
    CapsButton::Look unlock{QStringLiteral("Unlock"), QStringLiteral("lock.open"), true};
    unlock.help = QStringLiteral("Unlock rclone's configuration with this password.");
    unlock.keys = tipKeys(QKeySequence(Qt::Key_Return));
    unlock.side = TipSide::above;
    auto* button = new CapsButton(m_env, unlock, content);
    button->setObjectName(QStringLiteral("unlock"));
    QWidget* foot = buttonRow({cancel, button}, 18, content);
    layout->addWidget(foot);
    auto* frame =
        new SheetFrame(m_env,
                       {wrong ? QStringLiteral("That password did not work") : QStringLiteral("Password"),
                        QStringLiteral("lock"), std::nullopt, sheetWidth},
                       content, m_window);
    frame->setFoot(foot);
    frame->setObjectName(QStringLiteral("passwordSheet"));
    m_open = frame;
    m_field = field;
    m_shownFor = int(*prompt);
    connect(field, &BrandField::submitted, this, &PasswordHost::go);
    connect(button, &CapsButton::clicked, this, &PasswordHost::go);
    connect(cancel, &CapsButton::clicked, frame, &QDialog::reject);
    defaultKey(frame, [this] { go(); });
    connect(frame, &QDialog::finished, this, [this, frame] {
        if (m_open != frame)
            return;
        m_open = nullptr;
        m_shownFor = -1;
        frame->deleteLater();
        // Put away unanswered: the configuration stays locked until the user asks again.
        if (m_app.passwordPrompt())
            m_app.passwordDismissed();
    });
    if (!m_env.isSnapshot) {
        SheetPlace::place(*frame, m_area, m_window);
        frame->open();
    }
}

} // namespace Ferrow
