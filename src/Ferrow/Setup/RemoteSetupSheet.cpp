/*
 * Shows the setup model as one view at a time, chosen by the model's step and mode. `changed`
 * leads to follow(), which compares shape(), a string of what decides which widgets exist, with
 * the shape of the view on screen. A difference makes rebuild() replace the view; otherwise the
 * closures in m_updates refresh it in place, so a field keeps its cursor while the user types.
 * Each view builder sets m_shown, m_look and its keys before rebuild() uses them. Clicks and edits
 * go to the model, and Cancel, the frame's end and the destructor all reach its closed().
 */
#include "Ferrow/Setup/RemoteSetupSheet.h"

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Choosers.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ProgressLine.h"
#include "Ferrow/Setup/SetupRows.h"
#include "Ferrow/Setup/TypingRest.h"
#include "RcloneKit/GoogleClient/GoogleClientStore.h"
#include "RcloneKit/Util/Trim.h"

#include <QBoxLayout>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

using S = RemoteSetupModel::Step::Case;
using M = RemoteSetupModel::Mode::Case;
using Login = RemoteSetupModel::Login;

QFont regular15()
{
    return Fonts::face(Fonts::Face::latoRegular, 15);
}

QFont bold15()
{
    return Fonts::face(Fonts::Face::latoBold, 15);
}

// The sheet's running text: every line it needs at the sheet's width.
BrandLabel* body(const QString& text, QWidget* parent)
{
    // 1000 is a line limit that no sentence here comes near. Labels that must stay on one line
    // pass 1 and a middle cut instead.
    return new BrandLabel(text, {regular15(), Palette::text(), 1000, Cut::none}, parent);
}

// Text the user may select and copy: a failure to report, a link to open elsewhere.
QLabel* selectable(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(font);
    // QLabel guesses the format by default, so a `<` in a failure message could turn the text into
    // markup. Plain text shows and copies it exactly as it is.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

QVBoxLayout* columnOf(QWidget* widget, int spacing)
{
    // Made with the widget as parent, the layout becomes the widget's own. Qt allows one layout
    // for a widget, so this may run only once for each; later code gets it back through layout().
    // The margins are cleared because the style would otherwise add its own.
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* rowOf(QWidget* widget, int spacing)
{
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A title over a control, as the forms label their fields.
QWidget* labelled(const QString& title, QWidget* control, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = columnOf(box, 6);
    column->addWidget(new Eyebrow(title, Palette::textTertiary(), std::nullopt, std::nullopt, box), 0,
                      Qt::AlignLeft);
    // The control moves into the box, whatever parent it was made with. Sizing or placing the pair
    // is therefore done on the returned box, as the port's fixed width is.
    control->setParent(box);
    column->addWidget(control);
    return box;
}

CapsButton* button(const ViewEnv& env, const QString& name, const QString& title, const QString& icon,
                   bool emphasis, const QString& help, QWidget* parent, TipSide side = TipSide::above)
{
    CapsButton::Look look{title, icon, emphasis};
    look.help = help;
    look.side = side;
    auto* made = new CapsButton(env, look, parent);
    made->setObjectName(name);
    return made;
}

CapsButton* cancelButton(const ViewEnv& env, QWidget* parent,
                         const QString& help = u"Close this without doing anything."_s,
                         const QString& title = u"Cancel"_s, bool emphasis = false)
{
    // The emphasis is for views where leaving is the main thing to do: the wait for the browser
    // and the account form.
    return button(env, u"cancel"_s, title, u"xmark"_s, emphasis, help, parent);
}

// The row of buttons at the foot of a view; a null entry is the flexible space.
QWidget* footRow(std::initializer_list<QWidget*> items, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(u"footRow"_s);
    auto* layout = rowOf(row, 18);
    for (QWidget* item : items) {
        // Example: {back, nullptr, cancel, main} puts Back at the left edge and the other two
        // together at the right.
        if (!item) {
            layout->addStretch(1);
            continue;
        }
        // The row takes over its items, so a caller may make them with no parent, as keyringLine()
        // does.
        item->setParent(row);
        layout->addWidget(item, 0, Qt::AlignVCenter);
    }
    return row;
}

BrandField* field(const ViewEnv& env, const QString& name, BrandField::Look look, const QString& text,
                  QWidget* parent)
{
    auto* made = new BrandField(env, std::move(look), text, parent);
    made->setObjectName(name);
    return made;
}

BrandField::Look nameLook()
{
    // Shared by the server form, the naming step and the rename view, so the field reads the same
    // in all three.
    BrandField::Look look{u"Name, as it will show in the list"_s};
    look.autofocus = true;
    look.help = u"What the remote is called in the list. Any words; two remotes may share a name."_s;
    return look;
}

// The warning sign before a line that needs the user's attention.
class Sign final : public QWidget {
public:
    explicit Sign(QWidget* parent) : QWidget(parent)
    {
        // Rounded up, because a widget has a whole number of units and clips its painting: a width
        // of 13.2 needs 14.
        const int side = static_cast<int>(std::ceil(Glyph::frame(13).width()));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Glyph::paint(painter, QRectF(rect()).center(), u"exclamationmark.triangle.fill"_s, 13,
                     Palette::flag());
    }
};

// A sign and a sentence, aligned on the sentence's first line; `trailing` sits at the end.
QWidget* signLine(const QString& name, const QString& text, QWidget* trailing, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    auto* layout = rowOf(line, 8);
    // Beside a button the sentence sits on the button's middle, as a one-line answer does.
    const Qt::Alignment along = trailing ? Qt::AlignVCenter : Qt::AlignTop;
    layout->addWidget(new Sign(line), 0, along);
    auto* words = body(text, line);
    // serverFields() and removeView() find this label again as the line's name plus `Text` and use
    // the result without a null check, so the suffix must change in all three places together.
    words->setObjectName(name + u"Text"_s);
    layout->addWidget(words, 1, along);
    if (trailing) {
        trailing->setParent(line);
        layout->addWidget(trailing, 0, along);
    }
    return line;
}

// The main action of a view, only while its step is still the model's: a Return and a click in one
// turn, or the field's own submit with the sheet's key, must not start the work twice.
std::function<void()> goFrom(const std::shared_ptr<RemoteSetupModel>& model, S step)
{
    // The step is captured when the view is built and compared when the action runs. Once go() has
    // moved the model from `form` to another step, a second call from the same view does nothing.
    // The shared pointer keeps the model alive for as long as a button or key holds the action.
    return [model, step] {
        if (model->step().is == step)
            model->go();
    };
}

QString kindName(const std::optional<NewRemoteKind>& kind)
{
    // Everything except Dropbox reads as Google, no kind included. Another service with a browser
    // sign-in needs its own case here, or its user would be told to expect Google's page.
    return kind == NewRemoteKind::dropbox ? u"Dropbox"_s : u"Google"_s;
}

} // namespace

namespace SetupWords {

QString addTitle(NewRemoteKind kind)
{
    switch (kind) {
    case NewRemoteKind::googleDrive:
        return u"Add Google Drive"_s;
    case NewRemoteKind::dropbox:
        return u"Add "_s + u"Dropbox"_s;
    case NewRemoteKind::server:
        break;
    }
    return u"Add a server"_s;
}

QString signingIn(const std::optional<NewRemoteKind>& kind, bool browserNotOpened)
{
    const QString service = kindName(kind);
    const QString end = u"This window finishes by itself. Ferrow never sees your password or the sign-in."_s;
    // This wording goes with follow(), which has the model open the page once this flag and the
    // link are both there. The flag is part of shape(), so the text changes when it does.
    if (browserNotOpened)
        return u"rclone could not open a browser, so Ferrow asked the desktop to open "_s + service +
               u"'s sign-in page. If no browser window came up, open the link below in one. Sign in there "
               u"and "
               "allow access. "_s +
               end;
    // rclone only hands the page to the desktop; whether a browser came up is not known here.
    return u"rclone asked for "_s + service +
           u"'s sign-in page to open in your browser. Sign in there and allow access. If no browser window "
           u"came up, copy the link below and open it in one. "_s +
           end;
}

QString pickTitle(const QList<SharedDriveChoice>& drives, bool listingFailed)
{
    // An empty list means "no shared drives" only if the listing worked. After a failure it says
    // nothing about the account, so the title stays a question.
    return !listingFailed && drives.isEmpty() ? u"No shared drives"_s : u"Which drive?"_s;
}

int listHeight(qsizetype drives)
{
    // One row more than the shared drives, for the personal drive. At 38 a row, no shared drives
    // give 38, three give 152, and six would give 266 and are held at 260; from there on the list
    // scrolls.
    const qsizetype rows = drives + 1;
    return static_cast<int>(std::clamp<qsizetype>(38 * rows, 38, 260));
}

std::optional<QString> driveLine(const std::optional<NewRemoteKind>& kind,
                                 const std::optional<RemoteSetupModel::DriveChoice>& chosen,
                                 const QList<SharedDriveChoice>& drives)
{
    // None tells namingView() to leave out its Drive line, as for Dropbox, which has no drive to
    // choose.
    if (kind != NewRemoteKind::googleDrive || !chosen)
        return std::nullopt;
    if (chosen->isPersonal())
        return u"Personal drive"_s;
    // The choice holds only the id, so the name is looked up in the list. An id that is not listed
    // gets the general words below instead of showing the id to the user.
    for (const SharedDriveChoice& drive : drives)
        if (drive.id == *chosen->sharedId)
            return u"Shared drive "_s + drive.name;
    return u"Shared drive"_s;
}

QString editTitle(const Remote& remote)
{
    return u"Edit "_s + remote.label();
}

QString renameTitle(const Remote& remote)
{
    return u"Rename "_s + remote.label();
}

QString removeTitle(const Remote& remote)
{
    return u"Remove "_s + remote.label() + u'?';
}

std::optional<QString> uploadsWarning(int uploads)
{
    // No sentence for 0, the singular for 1, and the number from 2 on. None hides the warning line
    // in removeView().
    if (uploads <= 0)
        return std::nullopt;
    if (uploads == 1)
        return u"One scheduled upload sends to it and will fail."_s;
    return QString::number(uploads) + u" scheduled uploads send to it and will fail."_s;
}

} // namespace SetupWords

SheetFrame* RemoteSetupSheet::make(const ViewEnv& env, std::shared_ptr<RemoteSetupModel> model,
                                   SetupSheetLinks links, QWidget* window)
{
    // The sheet comes first because its constructor builds the first view and with it the look
    // that the frame is made from. setFrame() comes last, so that first build runs without a frame
    // and leaves the heading alone.
    auto* sheet = new RemoteSetupSheet(env, std::move(model), std::move(links));
    auto* frame = new SheetFrame(env, sheet->look(), sheet, window);
    sheet->setFrame(frame);
    return frame;
}

std::unique_ptr<QFileDialog> RemoteSetupSheet::keyFileDialog(QWidget* parent)
{
    // The unique pointer may own a dialog that also has a parent: a QObject deleted early takes
    // itself off its parent's list, so it is not deleted twice.
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, u"Use"_s);
    // The desktop's own dialog cannot be told to show hidden files, and keys live in a hidden folder.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Hidden is added to the filter the dialog already has. Setting it alone would drop the flags
    // that make ordinary files and folders show.
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setDirectory(QDir(QDir::homePath()).filePath(u".ssh"_s));
    return dialog;
}

RemoteSetupSheet::RemoteSetupSheet(const ViewEnv& env, std::shared_ptr<RemoteSetupModel> model,
                                   SetupSheetLinks links, QWidget* parent)
    : QWidget(parent), m_env(env), m_model(std::move(model)), m_links(std::move(links))
{
    setObjectName(u"remoteSetup"_s);
    // rebuild() puts its views into this layout through layout(), so it has to exist before the
    // call at the end.
    columnOf(this, 0);
    connect(m_model.get(), &RemoteSetupModel::changed, this, &RemoteSetupSheet::follow);
    // The app's lock decides what whyNot() and the Remove button say, yet it is no field of the
    // model. This hook lets the sheet follow it as well.
    if (m_links.watchApp)
        m_links.watchApp(this, [this] { follow(); });
    // The warning in removeView() counts tasks, which may end or be added while the sheet is open.
    // Without a task center there is nothing to count or to follow.
    if (UploadTaskCenter* uploads = m_model->app().uploadTasks())
        connect(uploads, &UploadTaskCenter::listChanged, this, &RemoteSetupSheet::follow);
    rebuild();
}

RemoteSetupSheet::~RemoteSetupSheet()
{
    // For a sheet that is destroyed without its frame having finished: the sign-in must not go on
    // with nobody watching it.
    disappear();
}

void RemoteSetupSheet::setFrame(SheetFrame* frame)
{
    m_frame = frame;
    // However the frame goes (its own Escape, the panel dropping or replacing the sheet), the flow ends.
    connect(frame, &QDialog::finished, this, &RemoteSetupSheet::disappear);
    // Kept as a plain pointer next to m_frame. eventFilter() only compares it and never follows
    // it, so it does no harm when the frame is already going away.
    m_watched = frame;
    frame->installEventFilter(this);
}

void RemoteSetupSheet::disappear()
{
    // Harmless the second time: the discard finds nothing left, and a stopped run stays stopped.
    m_model->closed();
}

void RemoteSetupSheet::cancel()
{
    // The flow is ended before the sheet is taken down. Closing the sheet may destroy this object,
    // so callers copy what they still need from it beforehand.
    disappear();
    // The browser model owns the choice of sheet, so clearing it there is the regular way out. The
    // frame is rejected directly only when that model is gone.
    if (BrowserModel* browser = m_model->browser())
        browser->setSheet(std::nullopt);
    else if (m_frame)
        m_frame->reject();
}

void RemoteSetupSheet::chooseKeyFile()
{
    std::optional<QString> path;
    // A supplied chooser replaces the file dialog altogether.
    if (m_links.chooseKeyFile) {
        path = m_links.chooseKeyFile(window());
    } else {
        const auto dialog = keyFileDialog(window());
        if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
            path = dialog->selectedFiles().constFirst();
    }
    // A cancelled choice gives no path and leaves the typed one as it was.
    if (path && !path->isEmpty())
        m_model->setKeyFile(*path);
}

QString RemoteSetupSheet::shape() const
{
    // Whatever decides which widgets a view has must be part of this string, or a change to it
    // would not show. What the user types must stay out, or each letter would replace the field
    // being typed in. Example: the first view of an add, with step 0, mode 0 and no kind, gives
    // `0/0/-`.
    const RemoteSetupModel& model = *m_model;
    QString out = QString::number(int(model.step().is)) + u'/' + QString::number(int(model.mode().is)) +
                  u'/' + (model.kind() ? QString::number(int(*model.kind())) : u"-"_s);
    switch (model.step().is) {
    case S::form:
        if (model.ownClientUnavailable())
            out += u"/keyring"_s;
        // The identity may become known only after the sheet has opened. With its label in the
        // shape, the account line appears at the next follow() without a signal of its own.
        if (model.mode().is == M::edit && model.mode().remote && m_links.accountIdentity) {
            const auto identity = m_links.accountIdentity(*model.mode().remote);
            out += u"/account:"_s + (identity ? identity->label : u"-"_s);
        }
        break;
    case S::signingIn:
        out += u"/link:"_s + (model.link() ? model.link()->toString() : u"-"_s) +
               (model.browserNotOpened() ? u"/not-opened"_s : QString());
        break;
    case S::pickingDrive: {
        QStringList ids;
        for (const SharedDriveChoice& drive : model.drives())
            ids.append(drive.id);
        // The ids stand for the rows and the words for the problem line. The filter and the chosen
        // drive are left out on purpose: pickDriveView() refreshes its rows for those itself, so
        // the filter field keeps its cursor.
        out += u"/drives:"_s + ids.join(u',') + u"/problem:"_s +
               (model.drivesProblem() ? model.drivesProblem()->words() : u"-"_s);
        break;
    }
    case S::naming:
        out += u"/drive:"_s +
               SetupWords::driveLine(model.kind(), model.chosenDrive(), model.drives()).value_or(u"-"_s);
        break;
    case S::failed:
        out += u"/why:"_s + (model.step().failure ? model.step().failure->words() : QString());
        break;
    case S::choose:
    case S::working:
        break;
    }
    return out;
}

void RemoteSetupSheet::follow()
{
    if (m_model->step().is == S::signingIn && m_model->browserNotOpened() && m_model->link() &&
        !m_openedForUser) {
        // rclone said it could not open a browser: the desktop opens the page in the user's own.
        m_openedForUser = true;
        // The flag is set before this call, so that a `changed` sent while the page is being
        // opened cannot open it a second time.
        m_model->openSignInPage();
    }
    // rebuild() runs the updates of the new view itself, so there is nothing left to do after it.
    if (shape() != m_shape) {
        rebuild();
        return;
    }
    // An update may only write to widgets, not change the model: a change could lead to rebuild(),
    // which clears m_updates while this loop is still walking it.
    for (const auto& update : m_updates)
        update();
}

void RemoteSetupSheet::rebuild()
{
    m_shape = shape();
    // These closures hold plain pointers to the widgets of the old view, so they go before the
    // view does.
    m_updates.clear();
    if (m_view) {
        // The old view may be mid-click: it goes once the event that changed the model is over.
        QWidget* old = m_view;
        old->hide();
        layout()->removeWidget(old);
        // Taken out of the tree at once, because views reuse object names such as `cancel` and
        // `go`. A search by name then finds only the new view while the old one waits to be
        // deleted.
        old->setParent(nullptr);
        old->deleteLater();
    }
    const RemoteSetupModel& model = *m_model;
    // Present in the edit, rename and remove modes, whose makers in Mode require one. The views
    // below dereference it without a check, so a mode made by hand must keep to that.
    const std::optional<Remote>& remote = model.mode().remote;
    QWidget* view = nullptr;
    switch (model.step().is) {
    case S::choose:
        view = chooseView();
        break;
    case S::form:
        switch (model.mode().is) {
        case M::add:
            view = addFormView();
            break;
        case M::edit:
            view = editFormView(*remote);
            break;
        case M::rename:
            view = renameView(*remote);
            break;
        case M::remove:
            view = removeView(*remote);
            break;
        }
        break;
    case S::signingIn:
        view = signingInView();
        break;
    case S::pickingDrive:
        view = pickDriveView();
        break;
    case S::naming:
        view = namingView();
        break;
    case S::working:
        view = workingView();
        break;
    case S::failed:
        // A failed step without a failure falls back to the words of `cancelled`, so the view
        // always has something to say.
        view = failedView(
            model.step().failure.value_or(RemoteSetupFailure(RemoteSetupFailure::Case::cancelled)));
        break;
    }
    m_view = view;
    // m_shown is written by the view builder that has just run, so the name can only be given
    // here.
    view->setObjectName(m_shown);
    layout()->addWidget(view);
    // At once, not on the next turn as a new child of a shown widget would: what a click changed
    // shows before anything else happens.
    if (isVisible())
        view->show();
    // Builders leave visibility, enabled looks and late texts to their updates. Without this first
    // run an unused warning line would stand there empty.
    for (const auto& update : m_updates)
        update();
    // Without a frame this is the build in the constructor, and make() hands the look over
    // instead.
    if (m_frame) {
        m_frame->setHeading(m_look.title, m_look.icon, m_look.iconColor);
        m_frame->setFixedWidth(m_look.width);
    }
}

void RemoteSetupSheet::keys(QWidget*, std::function<void()> onReturn, std::function<void()> onEscape)
{
    // An empty onReturn lets the key go on to the frame's own handling. A function that does
    // nothing, as removeView() passes, takes the key and so stops it. Each view has to call this,
    // or the keys of the view before it would stay in force.
    m_onReturn = std::move(onReturn);
    // Escape is always taken, so that the dialog's own Escape never closes a step without a Cancel.
    m_onEscape = onEscape ? std::move(onEscape) : [] {};
}

bool RemoteSetupSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Keys the sheet's fields and buttons leave alone reach the frame; the view shown decides.
    // Compared as a plain object: the frame also sends events while it is being destroyed.
    if (event->type() == QEvent::KeyPress && watched == m_watched) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return with Ctrl, Shift or Alt is left alone. The keypad flag is let through because the
        // Enter key of the number pad carries it.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return QWidget::eventFilter(watched, event);
        std::function<void()> action;
        if (key->key() == Qt::Key_Escape)
            action = m_onEscape;
        else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            action = m_onReturn;
        if (action) {
            // A copy: the action may change the view, and with it the keys.
            action();
            // True ends the event here, so QDialog does not also act on Escape or Return.
            return true;
        }
    }
    // Reached for other events and for keys without an action, which go on as if there were no
    // filter.
    return QWidget::eventFilter(watched, event);
}

// `value` is a getter of the model. followText(name, &RemoteSetupModel::name) copies name() into
// the field when the view is built and after each change that keeps the view, which also brings in
// values the user did not type.
void RemoteSetupSheet::followText(BrandField* field, const QString& (RemoteSetupModel::*value)() const)
{
    // What the user types comes back unchanged and leaves the field as it is.
    m_updates.push_back([this, field, value] { field->setText(((*m_model).*value)()); });
}

void RemoteSetupSheet::followWhyNot(CapsButton* button)
{
    // One answer drives both calls: a sentence dims the button and becomes its explanation, none
    // lights it up again. The button is held by plain pointer, which is valid because rebuild()
    // drops the update before it drops the view.
    m_updates.push_back([this, button] {
        const std::optional<QString> why = m_model->whyNot();
        button->setWhyOff(why);
        button->setEnabledLook(!why);
    });
}

QWidget* RemoteSetupSheet::chooseView()
{
    m_shown = u"choose"_s;
    m_look = {u"Add remote"_s, u"plus.circle"_s, std::nullopt, 480};
    auto* view = new QWidget;
    auto* column = columnOf(view, 18);
    auto* rows = new QWidget(view);
    auto* list = columnOf(rows, 8);
    struct Choice {
        QString name;
        ChoiceRow::Look look;
        std::function<void()> action;
    };
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    // The rows appear in the order of this table.
    const Choice choices[] = {
        {u"googleDrive"_s,
         {u"Google Drive"_s, u"drive"_s, u"cloud"_s,
          u"Sign in to Google in your browser, then pick the personal drive or one of the account's shared drives."_s},
         [model] { model->choose(NewRemoteKind::googleDrive); }},
        {u"dropbox"_s,
         {u"Dropbox"_s, u"dropbox"_s, u"cloud"_s, u"Sign in to Dropbox in your browser."_s},
         [model] { model->choose(NewRemoteKind::dropbox); }},
        {u"server"_s,
         {u"Server (SFTP)"_s, std::nullopt, u"server.rack"_s,
          u"Add a server you reach over SSH, with a password or a key file."_s},
         [model] { model->choose(NewRemoteKind::server); }},
        {u"otherKind"_s,
         {u"Another kind"_s, std::nullopt, u"terminal"_s,
          u"Set up other kinds of remote in rclone's own setup, in a terminal window."_s},
         [this] {
             // The sheet closes first; the terminal is the next thing the user sees.
             const auto otherKind = m_links.otherKind;
             // The action was copied out of m_links beforehand, because the sheet may be gone when
             // this returns.
             cancel();
             if (otherKind)
                 otherKind();
         }},
    };
    for (const Choice& choice : choices) {
        auto* row = new ChoiceRow(m_env, choice.look, rows);
        row->setObjectName(choice.name);
        // `view` is the context object, so the connection ends together with the view it belongs
        // to.
        connect(row, &BrandControl::clicked, view, choice.action);
        list->addWidget(row);
    }
    column->addWidget(rows);
    auto* cancel = cancelButton(m_env, view);
    connect(cancel, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
    column->addWidget(footRow({nullptr, cancel}, view));
    // No action for Return, since none of the rows is the main one.
    keys(view, {}, [this] { this->cancel(); });
    return view;
}

QWidget* RemoteSetupSheet::addFormView()
{
    m_shown = u"addForm"_s;
    // The fallback is really used: Back clears the kind before it changes the step, and that first
    // change already rebuilds this form with no kind set. For that moment the server form is
    // built, then the choice view replaces it.
    const NewRemoteKind kind = m_model->kind().value_or(NewRemoteKind::server);
    m_look = {SetupWords::addTitle(kind), u"plus.circle"_s, std::nullopt, 520};
    auto* view = new QWidget;
    auto* column = columnOf(view, 18);
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    const auto go = goFrom(model, S::form);
    // A server is named here because nothing has to be asked of it first. The browser kinds are
    // named in namingView(), after the sign-in.
    if (kind == NewRemoteKind::server) {
        auto* name = field(m_env, u"nameField"_s, nameLook(), model->name(), view);
        connect(name, &BrandField::textEdited, this, [model](const QString& text) { model->setName(text); });
        connect(name, &BrandField::submitted, this, go);
        column->addWidget(labelled(u"Name"_s, name, view));
        followText(name, &RemoteSetupModel::name);
        serverFields(view, false);
    } else {
        column->addWidget(body(
            kind == NewRemoteKind::googleDrive
                ? u"You name the remote after the sign-in, once its drive is chosen. Each remote needs a name of its own."_s
                : u"You name the remote after the sign-in. Each remote needs a name of its own."_s,
            view));
        // shape() adds `/keyring` under the same condition, so the line comes and goes by a
        // rebuild and needs no update of its own.
        if (model->ownClientUnavailable())
            column->addWidget(keyringLine(view));
    }
    auto* back = button(m_env, u"back"_s, u"Back"_s, u"chevron.left"_s, false,
                        u"Go back and choose another kind."_s, view);
    connect(back, &BrandControl::clicked, this, [model] {
        // Only the kind is forgotten: what was typed is there again when the same kind is chosen.
        model->setKind(std::nullopt);
        model->setStep(RemoteSetupModel::Step::of(S::choose));
    });
    auto* cancel = cancelButton(m_env, view);
    connect(cancel, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
    const bool server = kind == NewRemoteKind::server;
    const QString mainTitle = server                               ? u"Add"_s
                              : kind == NewRemoteKind::googleDrive ? u"Sign in with Google"_s
                                                                   : u"Sign in with Dropbox"_s;
    const QString mainHelp =
        server ? u"Add this server."_s
        : kind == NewRemoteKind::googleDrive
            ? u"Open Google's sign-in page in your browser. rclone gets the sign-in itself."_s
            : u"Open Dropbox's sign-in page in your browser. rclone gets the sign-in itself."_s;
    auto* main = button(m_env, u"go"_s, mainTitle, server ? u"checkmark"_s : u"person.badge.key"_s, true,
                        mainHelp, view);
    connect(main, &BrandControl::clicked, this, go);
    // The button and the Return key share one action, but only the button shows why it is off.
    // That makes it the place where the user reads what is still missing.
    followWhyNot(main);
    column->addWidget(footRow({back, nullptr, cancel, main}, view));
    keys(view, go, [this] { this->cancel(); });
    return view;
}

QWidget* RemoteSetupSheet::keyringLine(QWidget* view)
{
    // Without this way out a desktop with no keyring at all could never add a Drive remote: the
    // sign-in waits for the user's own client or for the user's choice of rclone's.
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    auto* block = new QWidget(view);
    block->setObjectName(u"keyringProblem"_s);
    auto* column = columnOf(block, 10);
    column->addWidget(signLine(u"keyring"_s,
                               RcloneKit::GoogleClientLoad::unavailableWords() +
                                   u". Unlock it and try again, or sign this remote in through rclone's "
                                   u"shared client instead of yours."_s,
                               nullptr, block));
    auto* shared = button(m_env, u"useSharedClient"_s, u"Use rclone's client"_s, u"person.2"_s, false,
                          u"Sign this remote in through rclone's shared client. Your own client is not used "
                          u"for it."_s,
                          nullptr);
    connect(shared, &BrandControl::clicked, this, [model] { model->useSharedClient(); });
    auto* again = button(
        m_env, u"keyringAgain"_s, u"Try again"_s, u"arrow.clockwise"_s, false,
        u"Read your client ID from the keyring again. The keyring may ask you to unlock it."_s, nullptr);
    connect(again, &BrandControl::clicked, this, [model] { model->tryOwnClientAgain(); });
    // Neither button removes this block. It goes with the next rebuild, once
    // ownClientUnavailable() has turned false.
    column->addWidget(footRow({nullptr, shared, again}, block));
    return block;
}

void RemoteSetupSheet::serverFields(QWidget* view, bool forEdit)
{
    // Relies on the caller having given the view a column through columnOf(); the cast is not
    // checked.
    auto* column = static_cast<QVBoxLayout*>(view->layout());
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    const QString example = QString::fromLatin1(SetupWords::exampleHost);

    auto* hostRow = new QWidget(view);
    auto* hostLine = rowOf(hostRow, 18);
    BrandField::Look hostLook{example};
    hostLook.help = u"The server's address, such as "_s + example + u'.';
    auto* host = field(m_env, u"hostField"_s, hostLook, model->host(), hostRow);
    // Said of the server's name once it has been typed, not of each letter on the way: made before the
    // model hears of a letter, so that the note knows the typing goes on.
    auto* typing = new TypingRest(m_env, *host);
    connect(host, &BrandField::textEdited, this, [model](const QString& text) { model->setHost(text); });
    hostLine->addWidget(labelled(u"Server"_s, host, hostRow), 1, Qt::AlignBottom);
    followText(host, &RemoteSetupModel::host);
    BrandField::Look portLook{u"22"_s};
    portLook.help = u"Leave empty for the usual port, 22."_s;
    auto* port = field(m_env, u"portField"_s, portLook, model->port(), hostRow);
    connect(port, &BrandField::textEdited, this, [model](const QString& text) { model->setPort(text); });
    followText(port, &RemoteSetupModel::port);
    QWidget* portBox = labelled(u"Port"_s, port, hostRow);
    // The width is set on the box with its title, not on the field, so the host field gets all of
    // the remaining row.
    portBox->setFixedWidth(90);
    hostLine->addWidget(portBox, 0, Qt::AlignBottom);
    column->addWidget(hostRow);
    // Told before anything is sent: with no key on record, rclone takes whichever server answers.
    QWidget* unchecked = signLine(u"identityUnchecked"_s, QString(), nullptr, view);
    // Found by the name signLine() gives its label. The line starts with no text, and tellIdentity
    // fills it in or hides it.
    auto* uncheckedText = unchecked->findChild<BrandLabel*>(u"identityUncheckedText"_s);
    column->addWidget(unchecked);
    // Called from two sides. After a model change it does nothing while typing goes on, so the
    // line does not appear and vanish with each letter of a host name; when the typing rests,
    // `rested` calls it again and the line is settled. A change that comes from elsewhere is shown
    // at once.
    const auto tellIdentity = [model, unchecked, uncheckedText, typing] {
        if (typing->typing())
            return;
        const std::optional<QString> identity = model->identityUnchecked();
        uncheckedText->setText(identity.value_or(QString()));
        unchecked->setVisible(identity.has_value());
    };
    connect(typing, &TypingRest::rested, this, tellIdentity);

    BrandField::Look userLook{u"User name"_s};
    userLook.help = u"The user name on the server."_s;
    auto* user = field(m_env, u"userField"_s, userLook, model->user(), view);
    connect(user, &BrandField::textEdited, this, [model](const QString& text) { model->setUser(text); });
    column->addWidget(labelled(u"User"_s, user, view));
    followText(user, &RemoteSetupModel::user);

    // The choices carry the Login values as plain integers, and `picked` casts them back. An entry
    // with a number outside Login would end up in the model unnoticed.
    auto* login = new Segmented(
        m_env, {{u"Password"_s, int(Login::password)}, {u"Key file"_s, int(Login::keyFile)}},
        int(model->login()), u"Log in with a password, or with a private key file on this computer."_s, view);
    login->setObjectName(u"loginChoice"_s);
    connect(login, &Segmented::picked, this,
            [model](const QVariant& value) { model->setLogin(static_cast<Login>(value.toInt())); });
    column->addWidget(labelled(u"Log in with"_s, login, view), 0, Qt::AlignLeft);

    // Only the way the remote logs in now is kept by an empty field; the other is a new choice.
    const bool keysNow = forEdit && model->original() && model->original()->keyFile.value_or(false);
    // The promise in the hint has to match server(), which sends `unchanged` for an empty field in
    // just these cases. Example: for a remote that logs in with a key file, the key field offers
    // to keep the current one, while the password field asks for a password.
    BrandField::Look passwordLook{forEdit && !keysNow ? u"New password (empty keeps the current one)"_s
                                                      : u"Password"_s};
    passwordLook.isSecure = true;
    passwordLook.help =
        u"The password is made unreadable by rclone and kept in its configuration. This app does not keep it."_s;
    // Filled from the model like the other fields, so a form rebuilt after a failed step shows
    // again what was typed before.
    auto* password = field(m_env, u"passwordField"_s, passwordLook, model->password(), view);
    connect(password, &BrandField::textEdited, this,
            [model](const QString& text) { model->setPassword(text); });
    column->addWidget(password);

    auto* keyRow = new QWidget(view);
    keyRow->setObjectName(u"keyFileRow"_s);
    auto* keyLine = rowOf(keyRow, 8);
    BrandField::Look keyLook{keysNow ? u"Key file (empty keeps the current one)"_s : u"Private key file"_s};
    keyLook.icon = u"lock"_s;
    keyLook.help = u"The place of the private key file on this computer."_s;
    auto* keyFile = field(m_env, u"keyFileField"_s, keyLook, model->keyFile(), keyRow);
    connect(keyFile, &BrandField::textEdited, this,
            [model](const QString& text) { model->setKeyFile(text); });
    keyLine->addWidget(keyFile, 1, Qt::AlignVCenter);
    auto* choose = button(m_env, u"chooseKeyFile"_s, u"Choose"_s, u"folder"_s, false,
                          u"Pick the private key file. The picker opens in your .ssh folder."_s, keyRow);
    connect(choose, &BrandControl::clicked, this, &RemoteSetupSheet::chooseKeyFile);
    keyLine->addWidget(choose, 0, Qt::AlignVCenter);
    column->addWidget(keyRow);

    auto* checksum = new BrandToggle(
        m_env,
        {u"Checksum"_s, std::nullopt,
         u"Compare each copied file's checksum with the server's; turn off only for a server whose checksums never match."_s},
        model->checksum(), view);
    checksum->setObjectName(u"checksumToggle"_s);
    connect(checksum, &BrandToggle::toggled, this, [model](bool on) { model->setChecksum(on); });
    column->addWidget(checksum, 0, Qt::AlignLeft);

    // The key path is written back because chooseKeyFile() changes it without typing. Hiding the
    // field that is not in use loses nothing: its text is in the model and is there again when the
    // user switches back.
    m_updates.push_back([model, login, password, keyRow, keyFile, checksum, tellIdentity] {
        tellIdentity();
        const bool byKey = model->login() == Login::keyFile;
        login->setSelection(int(model->login()));
        // Both values stay in the model; only the one the login uses shows.
        password->setVisible(!byKey);
        keyRow->setVisible(byKey);
        keyFile->setText(model->keyFile());
        checksum->setValue(model->checksum());
    });
}

QWidget* RemoteSetupSheet::editFormView(const Remote& remote)
{
    m_shown = u"editForm"_s;
    m_look = {SetupWords::editTitle(remote), u"pencil"_s, std::nullopt, 520};
    auto* view = new QWidget;
    auto* column = columnOf(view, 18);
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    const std::optional<NewRemoteKind> kind = model->kind();
    // Three kinds of form: a server is edited in its fields, a type this sheet does not know is
    // sent to rclone's own setup, and Drive and Dropbox get actions on their account instead of
    // fields.
    if (kind == NewRemoteKind::server) {
        serverFields(view, true);
        auto* cancel = cancelButton(m_env, view);
        connect(cancel, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
        auto* save = button(m_env, u"go"_s, u"Save"_s, u"checkmark"_s, true,
                            u"Keep these changes to the server."_s, view);
        const auto go = goFrom(model, S::form);
        connect(save, &BrandControl::clicked, this, go);
        followWhyNot(save);
        column->addWidget(footRow({nullptr, cancel, save}, view));
        keys(view, go, [this] { this->cancel(); });
        return view;
    }
    // No kind in edit mode means that newRemoteKind() did not recognise the remote's type.
    if (!kind) {
        column->addWidget(
            body(u"This kind of remote is changed in rclone's own setup, in a terminal window."_s, view));
        auto* close = cancelButton(m_env, view, u"Close this without doing anything."_s, u"Close"_s);
        connect(close, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
        auto* terminal =
            button(m_env, u"openTerminal"_s, u"Open in a terminal"_s, u"terminal"_s, true,
                   u"Set up other kinds of remote in rclone's own setup, in a terminal window."_s, view);
        connect(terminal, &BrandControl::clicked, this, [this] {
            // Copied before cancel(), which may destroy the sheet and m_links with it.
            const auto otherKind = m_links.otherKind;
            cancel();
            if (otherKind)
                otherKind();
        });
        column->addWidget(footRow({nullptr, close, terminal}, view));
        keys(view, {}, [this] { this->cancel(); });
        return view;
    }
    const std::optional<AccountIdentity> identity =
        m_links.accountIdentity ? m_links.accountIdentity(remote) : std::nullopt;
    // Without a known identity the account line is left out. It is added by a rebuild when the
    // label turns up, as shape() includes it.
    if (identity) {
        auto* line = new QWidget(view);
        auto* row = rowOf(line, 10);
        const std::optional<AvatarSpec> spec =
            m_links.avatar ? m_links.avatar({remote}, identity->label) : std::nullopt;
        // The avatar is optional on its own: without one the label takes the whole row.
        if (spec) {
            auto* avatar = new AccountAvatar(*spec, 32, line);
            avatar->setObjectName(u"accountAvatar"_s);
            row->addWidget(avatar, 0, Qt::AlignVCenter);
        }
        auto* label = new BrandLabel(identity->label, {bold15(), Palette::text(), 1, Cut::middle}, line);
        label->setObjectName(u"accountLabel"_s);
        row->addWidget(label, 1, Qt::AlignVCenter);
        QWidget* box = labelled(u"Account"_s, line, view);
        box->setObjectName(u"accountLine"_s);
        column->addWidget(box);
    }
    if (kind == NewRemoteKind::googleDrive) {
        auto* drive =
            new BrandLabel(model->driveWhere() == RemoteSetupModel::DriveWhere::shared ? u"Shared drive"_s
                                                                                       : u"Personal drive"_s,
                           {bold15(), Palette::text()}, view);
        drive->setObjectName(u"driveWhere"_s);
        QWidget* box = labelled(u"Drive"_s, drive, view);
        box->setObjectName(u"driveLine"_s);
        column->addWidget(box);
    }
    auto* rows = new QWidget(view);
    auto* list = columnOf(rows, 8);
    auto* again = new ChoiceRow(m_env,
                                {u"Sign in again"_s, std::nullopt, u"person.badge.key"_s,
                                 u"Sign in to this remote again, in a terminal window."_s},
                                rows);
    again->setObjectName(u"signInAgain"_s);
    // A copy, because the remote belongs to the model and the click uses the name only after
    // cancel(), when the sheet may have let go of that model.
    const QString name = remote.name;
    connect(again, &BrandControl::clicked, this, [this, name] {
        const auto signInAgain = m_links.signInAgain;
        cancel();
        if (signInAgain)
            signInAgain(name);
    });
    list->addWidget(again);
    if (kind == NewRemoteKind::googleDrive) {
        auto* change = new ChoiceRow(
            m_env,
            {u"Change the drive"_s, std::nullopt, u"person.2"_s,
             u"Pick the personal drive or one of the account's shared drives for this remote."_s},
            rows);
        change->setObjectName(u"changeDrive"_s);
        // Unlike signing in again, this stays in the sheet: the model lists the drives, and its
        // new step brings up pickDriveView().
        connect(change, &BrandControl::clicked, this, [model] { model->chooseDrive(); });
        list->addWidget(change);
    }
    column->addWidget(rows);
    // Close is the emphasised button because this form has nothing to save: each row above acts as
    // soon as it is clicked.
    auto* close = cancelButton(m_env, view, u"Close this without doing anything."_s, u"Close"_s, true);
    connect(close, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
    column->addWidget(footRow({nullptr, close}, view));
    keys(view, {}, [this] { this->cancel(); });
    return view;
}

QWidget* RemoteSetupSheet::signingInView()
{
    m_shown = u"signingIn"_s;
    m_look = {u"Sign in in your browser"_s, u"person.badge.key"_s, std::nullopt, 520};
    auto* view = new QWidget;
    auto* column = columnOf(view, 18);
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    column->addWidget(new ProgressLine(m_env, std::nullopt, Palette::motion(), view));
    auto* words = body(SetupWords::signingIn(model->kind(), model->browserNotOpened()), view);
    words->setObjectName(u"signingInText"_s);
    column->addWidget(words);
    // The link is missing until rclone has announced its page. It is part of shape(), so its
    // arrival builds this view again, with the line in it.
    if (const std::optional<QUrl> link = model->link()) {
        // The link always shows, to be opened by hand in any browser when neither rclone nor the
        // desktop could open one.
        auto* line = new QWidget(view);
        line->setObjectName(u"linkLine"_s);
        auto* row = rowOf(line, 8);
        auto* text = selectable(link->toString(), Fonts::face(Fonts::Face::latoRegular, 13),
                                Palette::textSecondary(), line);
        text->setObjectName(u"linkText"_s);
        row->addWidget(text, 1, Qt::AlignVCenter);
        auto* copy = button(m_env, u"copyLink"_s, u"Copy"_s, u"doc.on.doc"_s, false,
                            u"Copy the sign-in link, to open it in a browser yourself."_s, line);
        // The address is copied into the click action. It cannot fall behind the line shown, since
        // another link builds another view.
        const QString address = link->toString();
        connect(copy, &BrandControl::clicked, this, [address] {
            if (QClipboard* clipboard = QGuiApplication::clipboard())
                clipboard->setText(address);
        });
        row->addWidget(copy, 0, Qt::AlignVCenter);
        column->addWidget(line);
    }
    CapsButton::Look again{u"Open the page again"_s, u"link"_s, false};
    again.help = u"Open rclone's sign-in page in your browser again."_s;
    again.whyOff = u"rclone has not said yet where its sign-in page is."_s;
    again.side = TipSide::above;
    // Set once and without an update, because a link that arrives or changes rebuilds the view.
    // Until then whyOff explains the dimmed button.
    again.enabled = model->link().has_value();
    auto* reopen = new CapsButton(m_env, again, view);
    reopen->setObjectName(u"openAgain"_s);
    connect(reopen, &BrandControl::clicked, this, [model] { model->openSignInPage(); });
    auto* cancel = cancelButton(m_env, view, u"Stop waiting. Nothing is added."_s, u"Cancel"_s, true);
    connect(cancel, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
    column->addWidget(footRow({reopen, nullptr, cancel}, view));
    keys(view, {}, [this] { this->cancel(); });
    return view;
}

QWidget* RemoteSetupSheet::pickDriveView()
{
    m_shown = u"pickingDrive"_s;
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    // Title and height are worked out only here. That is enough, as new drives or another listing
    // problem change the shape and build the view afresh.
    m_look = {SetupWords::pickTitle(model->drives(), model->drivesProblem().has_value()), u"person.2"_s,
              std::nullopt, 520};
    auto* view = new QWidget;
    auto* column = columnOf(view, 18);
    // The problem line does not replace the list: the personal drive can still be chosen when the
    // shared ones could not be listed.
    if (const auto& problem = model->drivesProblem()) {
        auto* again = button(m_env, u"listAgain"_s, u"Try again"_s, u"arrow.clockwise"_s, false,
                             u"Ask Google for the account's shared drives again."_s, nullptr, TipSide::below);
        connect(again, &BrandControl::clicked, this, [model] { model->listDrivesAgain(); });
        column->addWidget(signLine(u"drivesProblem"_s, problem->words(), again, view));
    }
    // Counts all drives, not the ones that match, so the field does not vanish while it narrows
    // the list. With seven shared drives there are eight rows, which at 38 each need 304, more
    // than the 260 the list may take.
    if (model->drives().size() >= 7) {
        BrandField::Look look{u"Filter"_s};
        look.icon = u"magnifyingglass"_s;
        look.autofocus = true;
        look.help = u"Show only the drives whose name has these words."_s;
        auto* filter = field(m_env, u"driveFilter"_s, look, model->driveFilter(), view);
        connect(filter, &BrandField::textEdited, this,
                [model](const QString& text) { model->setDriveFilter(text); });
        column->addWidget(filter);
    }
    auto* scroll = new QScrollArea(view);
    scroll->setObjectName(u"driveList"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A picture shows the list's top, clipped, without a scroll bar.
    scroll->setVerticalScrollBarPolicy(m_env.isSnapshot ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(SetupWords::listHeight(model->drives().size()));
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    // Its layout is set before that, as Qt asks for.
    auto* rows = new QWidget;
    rows->setObjectName(u"driveRows"_s);
    rows->setAutoFillBackground(false);
    // Keeps the remaining rows together at the top when a filter leaves fewer than the list has
    // room for.
    columnOf(rows, 2)->setAlignment(Qt::AlignTop);
    scroll->setWidget(rows);
    column->addWidget(scroll);

    // Leaving means different things: in edit the remote stays as it is, in add the remote that
    // the sign-in made is dropped.
    const bool editing = model->mode().is == M::edit;
    auto* leave =
        editing ? cancelButton(m_env, view, u"Close this without doing anything."_s, u"Close"_s)
                : cancelButton(m_env, view, u"Stop here. The sign-in is dropped and nothing is added."_s);
    connect(leave, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
    CapsButton::Look useLook{u"Use this drive"_s, u"checkmark"_s, true};
    useLook.help = u"Make the chosen drive this remote's drive."_s;
    useLook.whyOff = u"Choose a drive in the list first."_s;
    useLook.side = TipSide::above;
    auto* use = new CapsButton(m_env, useLook, view);
    use->setObjectName(u"useDrive"_s);
    // Used by both the button and Return. The choice is checked here because Return does not pass
    // through the button's dimmed look, and the step so that a second press in one turn does
    // nothing.
    const auto useDrive = [model] {
        if (model->step().is == S::pickingDrive && model->chosenDrive())
            model->useChosenDrive();
    };
    connect(use, &BrandControl::clicked, this, useDrive);
    column->addWidget(footRow({nullptr, leave, use}, view));
    keys(view, useDrive, [this] { this->cancel(); });

    // The rows follow the filter and the choice; the list keeps its height, whatever the filter hides.
    auto shownRows = std::make_shared<QString>();
    // The key names the visible rows and the choice, and the rows are made anew only when it
    // differs. Example: personal drive visible, drives a and b, b chosen gives `p/a/b|b`. The bar
    // is in each key, so the first run never matches the still empty string. That string is shared
    // because the closure cannot change its own captured copy.
    m_updates.push_back([this, model, rows, use, shownRows] {
        QString key = model->personalDriveVisible() ? u"p"_s : QString();
        for (const SharedDriveChoice& drive : model->visibleDrives())
            key += u'/' + drive.id;
        const auto chosen = model->chosenDrive();
        key += u"|"_s + (chosen ? chosen->sharedId.value_or(u"personal"_s) : u"-"_s);
        if (key != *shownRows) {
            *shownRows = key;
            fillDriveList(rows);
        }
        use->setEnabledLook(chosen.has_value());
    });
    return view;
}

void RemoteSetupSheet::fillDriveList(QWidget* list)
{
    auto* column = static_cast<QVBoxLayout*>(list->layout());
    // findChildren() returns a list of its own, so rows can be detached while it is walked.
    // Deletion waits for the event loop because a click on a row leads straight here: it sets the
    // choice, `changed` runs the updates, and the row that was clicked is among those replaced.
    for (QWidget* old : list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        column->removeWidget(old);
        old->setParent(nullptr);
        old->deleteLater();
    }
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    const std::optional<RemoteSetupModel::DriveChoice> chosen = model->chosenDrive();
    // A picture shows the list's top: the rows that fit, and none cut off at its foot.
    const int room = SetupWords::listHeight(model->drives().size());
    int rowsShown = 0;
    const auto add = [&](const QString& name, DriveRow::Look look, RemoteSetupModel::DriveChoice choice) {
        // The check asks whether one more row would fit, leaving out the gap of 2 after the last.
        // With room for 260, the sixth row ends at 226 and is added; a seventh would end at 264
        // and is not.
        if (m_env.isSnapshot && 38 * (rowsShown + 1) - 2 > room)
            return;
        ++rowsShown;
        auto* row = new DriveRow(m_env, std::move(look), list);
        row->setObjectName(name);
        connect(row, &BrandControl::clicked, this, [model, choice] {
            if (model->chosenDrive() != choice)
                model->setChosenDrive(choice);
        });
        column->addWidget(row);
    };
    if (model->personalDriveVisible())
        add(u"personalDrive"_s,
            {u"Personal drive"_s, u"person"_s, chosen && chosen->isPersonal(),
             u"The account's own My Drive."_s, std::nullopt},
            RemoteSetupModel::DriveChoice::personal());
    const QList<SharedDriveChoice> visible = model->visibleDrives();
    // Looks only at the rows on show. When the filter leaves one of two drives with the same name,
    // that one no longer needs the end of its id to be told apart.
    const QSet<QString> repeated = SharedDriveChoice::repeatedNames(visible);
    for (const SharedDriveChoice& drive : visible) {
        // The personal choice has no id and so equals no shared drive, which keeps a single row
        // marked.
        DriveRow::Look look{drive.name, u"person.2"_s, chosen && chosen->sharedId == drive.id,
                            u"The shared drive "_s + drive.name + u'.', std::nullopt};
        if (repeated.contains(drive.name)) {
            look.idEnd = drive.idEnd();
            look.help = u"Another shared drive is also called "_s + drive.name +
                        u". This one's address in Google Drive ends in "_s + drive.idEnd() + u'.';
        }
        add(u"drive:"_s + drive.id, std::move(look), RemoteSetupModel::DriveChoice::shared(drive.id));
    }
}

QWidget* RemoteSetupSheet::namingView()
{
    m_shown = u"naming"_s;
    m_look = {u"Name this remote"_s, u"pencil"_s, std::nullopt, 520};
    auto* view = new QWidget;
    auto* column = columnOf(view, 18);
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    // Only a Drive remote with a chosen drive has this line. The name below is still free, so the
    // line tells the user which drive is being named.
    if (const auto line = SetupWords::driveLine(model->kind(), model->chosenDrive(), model->drives())) {
        auto* drive = new BrandLabel(*line, {bold15(), Palette::text(), 1, Cut::middle}, view);
        drive->setObjectName(u"driveWords"_s);
        QWidget* box = labelled(u"Drive"_s, drive, view);
        box->setObjectName(u"driveLine"_s);
        column->addWidget(box);
    }
    // Bound to the naming step, where go() ends the add. The same action bound to `form` would do
    // nothing here.
    const auto go = goFrom(model, S::naming);
    auto* name = field(m_env, u"nameField"_s, nameLook(), model->name(), view);
    connect(name, &BrandField::textEdited, this, [model](const QString& text) { model->setName(text); });
    connect(name, &BrandField::submitted, this, go);
    column->addWidget(labelled(u"Name"_s, name, view));
    followText(name, &RemoteSetupModel::name);
    // The sign-in has already made a remote under a name of rclone's, so leaving here has
    // something to undo: closed() lets the half-made remote go.
    auto* cancel = cancelButton(m_env, view, u"Drop this sign-in. Nothing is added."_s);
    connect(cancel, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
    auto* add =
        button(m_env, u"go"_s, u"Add"_s, u"checkmark"_s, true, u"Add the remote under this name."_s, view);
    connect(add, &BrandControl::clicked, this, go);
    // In this step whyNot() also judges the name, so the button stays dimmed until the label can
    // be used.
    followWhyNot(add);
    column->addWidget(footRow({nullptr, cancel, add}, view));
    keys(view, go, [this] { this->cancel(); });
    return view;
}

QWidget* RemoteSetupSheet::workingView()
{
    m_shown = u"working"_s;
    m_look = {u"One moment"_s, u"clock"_s, std::nullopt, 440};
    auto* view = new QWidget;
    columnOf(view, 18)->addWidget(new ProgressLine(m_env, std::nullopt, Palette::motion(), view));
    // No button to press while rclone works, but Escape still closes the sheet as its window's close
    // does: what rclone was doing stops, and what it made goes.
    keys(view, {}, [this] { this->cancel(); });
    return view;
}

QWidget* RemoteSetupSheet::failedView(const RemoteSetupFailure& why)
{
    m_shown = u"failed"_s;
    m_look = {u"That did not work"_s, u"exclamationmark.triangle.fill"_s, Palette::flag(), 480};
    auto* view = new QWidget;
    auto* column = columnOf(view, 18);
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    // The words are selectable so that the user can copy them into a report. `why` is a temporary
    // made by rebuild(), so its text is taken now and no lambda may hold on to the reference.
    auto* words = selectable(why.words(), regular15(), Palette::text(), view);
    words->setObjectName(u"failureWords"_s);
    column->addWidget(words);
    auto* close = cancelButton(m_env, view, u"Close this without doing anything."_s, u"Close"_s);
    connect(close, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
    auto* again = button(m_env, u"tryAgain"_s, u"Try again"_s, u"arrow.clockwise"_s, true,
                         u"Go back to the fields and try again."_s, view);
    // Checks the step for the same reason as goFrom(): a click and a Return in one turn must not
    // send the model back twice.
    const auto tryAgain = [model] {
        if (model->step().is == S::failed)
            model->tryAgain();
    };
    connect(again, &BrandControl::clicked, this, tryAgain);
    column->addWidget(footRow({nullptr, close, again}, view));
    keys(view, tryAgain, [this] { this->cancel(); });
    return view;
}

QWidget* RemoteSetupSheet::renameView(const Remote& remote)
{
    m_shown = u"rename"_s;
    m_look = {SetupWords::renameTitle(remote), u"pencil"_s, std::nullopt, 520};
    auto* view = new QWidget;
    auto* column = columnOf(view, 18);
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    const auto go = goFrom(model, S::form);
    // The field opens with the present label. whyNot() refuses an unchanged name, so Rename starts
    // out dimmed and lights up with the first real change.
    auto* name = field(m_env, u"nameField"_s, nameLook(), model->name(), view);
    connect(name, &BrandField::textEdited, this, [model](const QString& text) { model->setName(text); });
    connect(name, &BrandField::submitted, this, go);
    column->addWidget(labelled(u"Name"_s, name, view));
    followText(name, &RemoteSetupModel::name);
    auto* cancel = cancelButton(m_env, view);
    connect(cancel, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
    auto* rename = button(
        m_env, u"go"_s, u"Rename"_s, u"checkmark"_s, true,
        u"Change what this remote is called in the list. Its sign-in and rclone's own name for it are kept."_s,
        view);
    connect(rename, &BrandControl::clicked, this, go);
    followWhyNot(rename);
    column->addWidget(footRow({nullptr, cancel, rename}, view));
    keys(view, go, [this] { this->cancel(); });
    return view;
}

QWidget* RemoteSetupSheet::removeView(const Remote& remote)
{
    m_shown = u"remove"_s;
    m_look = {SetupWords::removeTitle(remote), u"trash"_s, std::nullopt, 520};
    auto* view = new QWidget;
    auto* column = columnOf(view, 18);
    const std::shared_ptr<RemoteSetupModel> model = m_model;
    column->addWidget(
        body(u"This takes the remote out of rclone's configuration on this computer. Files on the "
             "service are not touched, and you can add it again later."_s,
             view));
    // Made empty and kept for the life of the view. The count changes with the task list and is
    // not in shape(), so the update below shows, rewords or hides the line.
    QWidget* warning = signLine(u"uploadsWarning"_s, QString(), nullptr, view);
    column->addWidget(warning);
    auto* warningText = warning->findChild<BrandLabel*>(u"uploadsWarningText"_s);
    auto* cancel = cancelButton(m_env, view);
    connect(cancel, &BrandControl::clicked, this, &RemoteSetupSheet::cancel);
    CapsButton::Look removeLook{u"Remove"_s, u"trash"_s, true};
    removeLook.help =
        u"Take this remote out of rclone's configuration. Files on the service are not touched."_s;
    removeLook.whyOff = u"The rclone configuration is locked. Unlock it first."_s;
    removeLook.side = TipSide::above;
    auto* remove = new CapsButton(m_env, removeLook, view);
    remove->setObjectName(u"go"_s);
    // Both conditions are asked again at the click: the step against a double click, and the lock
    // because the configuration may have been locked since the button was last drawn.
    connect(remove, &BrandControl::clicked, this, [model] {
        if (model->step().is == S::form && !model->app().isLocked())
            model->remove();
    });
    column->addWidget(footRow({nullptr, cancel, remove}, view));
    // Return never removes: only a click does.
    keys(
        view, [] {}, [this] { this->cancel(); });
    // Runs for changes of the model, of the app and of the upload list alike, so the warning and
    // the button keep up while the user is still deciding. The warning does not block the removal;
    // only the lock dims the button.
    m_updates.push_back([model, warning, warningText, remove] {
        const std::optional<QString> words = SetupWords::uploadsWarning(model->uploadsUsingIt());
        warning->setVisible(words.has_value());
        warningText->setText(words.value_or(QString()));
        remove->setEnabledLook(!model->app().isLocked());
    });
    return view;
}

} // namespace Ferrow
