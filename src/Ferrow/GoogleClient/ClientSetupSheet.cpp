/*
 * Takes a Google client from a dropped or chosen file or from two typed fields, stores it in the
 * keyring and hands it to the host. Typed values pass through `save`, which checks them, and files
 * through `take`, which reads them off the main thread; both end in `keep`. Storing, removing and
 * reading run as coroutines on the host's task set and hold only a guarded pointer to the sheet,
 * as it may be closed before they finish. What the sheet shows derives from a few state fields and
 * the host's client, and `follow` must run after either changes.
 */
#include "Ferrow/GoogleClient/ClientSetupSheet.h"

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/GoogleClient/ClientFile.h"
#include "Ferrow/GoogleClient/ClientSheetParts.h"
#include "Ferrow/GoogleClient/GoogleClientHost.h"
#include "Ferrow/Rack/RowPieces.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using RcloneKit::GoogleClient;
using RcloneKit::GoogleClientProblem;

namespace Ferrow {

namespace {

// `look` is taken by value, so setting the tip's side here leaves the caller's copy alone. The
// object name lets the button be found by name.
CapsButton* button(const ViewEnv& env, const QString& name, CapsButton::Look look, QWidget* parent)
{
    look.side = TipSide::above;
    auto* made = new CapsButton(env, std::move(look), parent);
    made->setObjectName(name);
    return made;
}

// The clock a file's read is bounded on: the views' own, else one that lasts as long as the program,
// since a read may outlive the sheet that started it.
RcloneKit::ContinuousClock& readClock(const ViewEnv& env)
{
    static RcloneKit::BootClock fallback;
    return env.clock ? *env.clock : fallback;
}

} // namespace

// The well only passes on what the user did: `taken` carries a dropped address and `chooseAsked` a
// press of the button. Opening the file dialog and reading the file are left to the sheet.
ClientDropWell::ClientDropWell(const ViewEnv& env, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"dropWell"_s);
    setAcceptDrops(true);
    setMinimumHeight(58);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);

    auto* prompt = new QWidget(this);
    auto* promptRow = new QHBoxLayout(prompt);
    promptRow->setContentsMargins(0, 0, 0, 0);
    promptRow->setSpacing(12);
    promptRow->addWidget(
        new GlyphMark(u"doc"_s, Palette::textSecondary(), 15, Glyph::frame(15).toSize(), prompt), 0,
        Qt::AlignVCenter);
    promptRow->addWidget(new BrandLabel(u"Drop Google's JSON file here"_s,
                                        {Fonts::face(Fonts::Face::latoRegular, 15), Palette::textSecondary(),
                                         1, Cut::none, Qt::AlignLeft | Qt::AlignVCenter, 0},
                                        prompt),
                         0, Qt::AlignVCenter);
    // A view environment may come without a tip centre; the well then works without this tip.
    if (env.tips)
        env.tips->attach(*prompt, []() -> std::optional<TipText> {
            return TipText{u"Drop the JSON file Google offers when you make the client, or choose it."_s,
                           std::nullopt, TipSide::below};
        });
    row->addWidget(prompt, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    row->addStretch(1);
    CapsButton::Look chooseLook{u"Choose\u2026"_s, u"folder"_s};
    chooseLook.help = u"Pick the JSON file Google gave you for the client."_s;
    m_choose = button(env, u"chooseFile"_s, chooseLook, this);
    connect(m_choose, &CapsButton::clicked, this, &ClientDropWell::chooseAsked);
    row->addWidget(m_choose, 0, Qt::AlignVCenter);
}

// Takes the first address only: of three files dropped together, two are ignored. The answer tells
// `dropEvent` whether to accept the drop. The highlight goes first, since Qt sends no leave event
// after a drop.
bool ClientDropWell::dropped(const QList<QUrl>& addresses)
{
    setDropping(false);
    if (addresses.isEmpty())
        return false;
    emit taken(addresses.first());
    return true;
}

void ClientDropWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, Palette::inset());
    if (m_dropping) {
        // A pen 1 wide paints half a pixel to each side of its path. Drawing the ring half a pixel
        // inside the edge keeps its full width within the widget.
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.strokePath(ring, QPen(Palette::accent(), 1));
    }
}

void ClientDropWell::dragEnterEvent(QDragEnterEvent* event)
{
    // Only the presence of addresses is tested here. Whether the first is a readable file on this
    // computer is decided after the drop, by `ClientFile::take`.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    setDropping(true);
    event->acceptProposedAction();
}

void ClientDropWell::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropping(false);
    event->accept();
}

void ClientDropWell::dropEvent(QDropEvent* event)
{
    if (dropped(event->mimeData()->urls()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ClientDropWell::setDropping(bool dropping)
{
    // Without a change there is nothing to repaint.
    if (m_dropping == dropping)
        return;
    m_dropping = dropping;
    update();
}

// Shows one line at most, in a fixed order: a problem with the values hides a keyring failure, and
// a failed save hides a failed removal. No line means that the warning row is hidden.
std::optional<QString> ClientSetupSheet::problemLine(std::optional<GoogleClientProblem> problem, bool notKept,
                                                     bool notRemoved)
{
    if (problem)
        return RcloneKit::words(*problem);
    if (notKept)
        return u"The keyring did not keep it. Try again."_s;
    if (notRemoved)
        return u"The keyring did not let it go. Try again."_s;
    return std::nullopt;
}

// All widgets are made before the first `follow`, which touches the warning row and the buttons
// without testing them for null.
ClientSetupSheet::ClientSetupSheet(const ViewEnv& env, GoogleClientHost& host, std::function<void()> close,
                                   QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host), m_close(std::move(close))
{
    setObjectName(u"clientSetup"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    m_well = new ClientDropWell(env, this);
    connect(m_well, &ClientDropWell::taken, this, &ClientSetupSheet::take);
    connect(m_well, &ClientDropWell::chooseAsked, this, &ClientSetupSheet::choose);
    column->addWidget(m_well);

    // The ending comes from `GoogleClient`, so the prompt and the tip name the same one.
    const QString suffix = GoogleClient::idSuffix();
    BrandField::Look idLook;
    idLook.prompt = u"Ends with "_s + suffix;
    idLook.help = u"The client ID, ending in "_s + suffix + u"."_s;
    m_id = new BrandField(env, idLook, {}, this);
    m_id->setObjectName(u"clientID"_s);
    connect(m_id, &BrandField::textEdited, this, &ClientSetupSheet::typeID);
    connect(m_id, &BrandField::submitted, this, &ClientSetupSheet::save);
    column->addWidget(labelled(u"Client ID"_s, m_id, this));

    BrandField::Look secretLook;
    secretLook.prompt = u"Client secret"_s;
    secretLook.isSecure = true;
    secretLook.help =
        u"The client secret Google showed with the ID. It is kept in your keyring and never shown "
        u"again."_s;
    m_secret = new BrandField(env, secretLook, {}, this);
    m_secret->setObjectName(u"clientSecret"_s);
    connect(m_secret, &BrandField::textEdited, this, &ClientSetupSheet::typeSecret);
    connect(m_secret, &BrandField::submitted, this, &ClientSetupSheet::save);
    column->addWidget(labelled(u"Client secret"_s, m_secret, this));

    // The row starts without text and stays in the layout for good; `follow` fills it and shows or
    // hides it.
    m_problemRow = new WarningLine(QString(), this);
    m_problemRow->setObjectName(u"problemLine"_s);
    column->addWidget(m_problemRow);

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(18);
    CapsButton::Look removeLook{u"Remove"_s, u"trash"_s};
    removeLook.help =
        u"Forget your client ID. Remotes already switched keep working; new ones use rclone's shared "
        u"one."_s;
    m_remove = button(env, u"remove"_s, removeLook, buttons);
    CapsButton::Look confirmLook{u"Confirm remove"_s, u"checkmark"_s, true};
    confirmLook.help = u"Forget it now."_s;
    m_confirm = button(env, u"confirmRemove"_s, confirmLook, buttons);
    CapsButton::Look keepLook{u"Keep"_s, u"xmark"_s};
    keepLook.help = u"Keep your client ID."_s;
    m_keep = button(env, u"keep"_s, keepLook, buttons);
    CapsButton::Look cancelLook{u"Cancel"_s, u"xmark"_s};
    cancelLook.help = u"Close this without doing anything."_s;
    m_cancel = button(env, u"cancel"_s, cancelLook, buttons);
    CapsButton::Look saveLook{u"Save"_s, u"checkmark"_s, true};
    saveLook.help = u"Check the two values and keep them in your keyring."_s;
    saveLook.whyOff = u"Paste the client ID first, or drop the file."_s;
    m_save = button(env, u"save"_s, saveLook, buttons);
    // The three removal buttons sit on the left and take turns there, while Cancel and Save stay
    // on the right of the stretch.
    for (CapsButton* b : {m_remove, m_confirm, m_keep})
        row->addWidget(b, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    column->addWidget(buttons);

    connect(m_remove, &CapsButton::clicked, this, &ClientSetupSheet::askRemove);
    connect(m_confirm, &CapsButton::clicked, this, &ClientSetupSheet::remove);
    connect(m_keep, &CapsButton::clicked, this, &ClientSetupSheet::keepClient);
    connect(m_cancel, &CapsButton::clicked, this, &ClientSetupSheet::cancel);
    connect(m_save, &CapsButton::clicked, this, &ClientSetupSheet::save);
    // The client may be set or removed elsewhere while the sheet is open.
    host.whenChanged(this, [this] { follow(); });
    // Sets the first state: Save looks off as the ID is empty, and Remove appears only if the host
    // already has a client.
    follow();
}

SheetFrame* ClientSetupSheet::present(const ViewEnv& env, GoogleClientHost& host, std::function<void()> close,
                                      QWidget* window)
{
    // `close` is copied and not moved, because the handler for a rejected frame calls it as well.
    auto* sheet = new ClientSetupSheet(env, host, close);
    auto* frame =
        new SheetFrame(env, {u"Set up your client ID"_s, u"key"_s, std::nullopt, sheetWidth}, sheet, window);
    // Return anywhere in the sheet is Save; the fields submit on their own.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are separate keys in Qt, so each gets a shortcut. One that
        // fires while Save is off does nothing, as `save` asks `canSave` itself.
        auto* shortcut = new QShortcut(QKeySequence(key), frame);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, sheet, &ClientSetupSheet::save);
    }
    QObject::connect(frame, &QDialog::rejected, sheet, [close] { close(); });
    return frame;
}

// Sets the fields directly and not through `typeID`, which would clear the very notes to be shown.
void ClientSetupSheet::showSample(const QString& id, std::optional<GoogleClientProblem> problem, bool notKept)
{
    m_idText = id;
    m_id->setText(id);
    m_problem = problem;
    m_notKept = notKept;
    follow();
}

// A missing secret does not hold Save back, since a file pasted into the ID field may bring its
// own; `GoogleClient::make` judges the pair. An ID of blanks counts as empty, and a save under way
// blocks a second one.
bool ClientSetupSheet::canSave() const
{
    return !m_idText.trimmed().isEmpty() && !m_saving;
}

// Text equal to what is held changes nothing, so a warning stays up until the value really
// differs.
void ClientSetupSheet::typeID(const QString& text)
{
    if (text == m_idText)
        return;
    m_idText = text;
    // When the call does not come from the field, the field is brought in line with the stored
    // text.
    if (m_id->text() != text)
        m_id->setText(text);
    clearNotes();
    follow();
}

void ClientSetupSheet::typeSecret(const QString& text)
{
    if (text == m_secretText)
        return;
    m_secretText = text;
    if (m_secret->text() != text)
        m_secret->setText(text);
    // A warning spoke of the former values, so it goes with the first change to either field.
    clearNotes();
    follow();
}

// Checks first and stores only what passed. The fields are rewritten in both cases, so after a
// failed check the user sees the values that were judged.
void ClientSetupSheet::save()
{
    if (!canSave())
        return;
    // Both calls need the text as entered, so they come before `m_idText` and `m_secretText` are
    // overwritten.
    const GoogleClient::Checked checked = GoogleClient::make(m_idText, m_secretText);
    // A pasted file shows what was taken from it; typed values stay as typed.
    const auto [id, secret] = GoogleClient::fields(m_idText, m_secretText);
    m_idText = id;
    m_secretText = secret;
    m_id->setText(id);
    m_secret->setText(secret);
    if (const auto* problem = std::get_if<GoogleClientProblem>(&checked)) {
        setProblem(*problem);
        return;
    }
    keep(std::get<GoogleClient>(checked));
}

// The common end of typed and file input; the client must already have passed its check.
// `m_saving` is set and shown before the task starts, so Save is off for the whole time the
// keyring takes.
void ClientSetupSheet::keep(GoogleClient client)
{
    clearNotes();
    m_saving = true;
    follow();
    m_host.tasks().start(keeping(m_host, std::move(client), QPointer<ClientSetupSheet>(this)));
}

// Works through `host` and `sheet` and never through `this`, because the sheet may be gone after
// any wait. The host has to outlive the task.
QCoro::Task<void> ClientSetupSheet::keeping(GoogleClientHost& host, GoogleClient client,
                                            QPointer<ClientSetupSheet> sheet)
{
    QCoro::Task<bool> saving = host.googleClients().save(client);
    const bool kept = co_await std::move(saving);
    // The host gets the client only after the keyring kept it, so a failed save leaves the former
    // client in use. This step does not depend on the sheet: closing it during the save still puts
    // the stored client to use.
    if (kept) {
        std::optional<GoogleClient> chosen = client;
        QCoro::Task<void> taking = host.setGoogleClient(std::move(chosen));
        co_await std::move(taking);
    }
    // Tested after the last wait, since the sheet could vanish during either of them.
    if (!sheet)
        co_return;
    sheet->m_saving = false;
    if (kept) {
        // The callback may destroy the sheet, so the coroutine ends here without touching it
        // again.
        sheet->m_close();
        co_return;
    }
    // The sheet stays open with its values. With `m_saving` off again, `follow` turns Save back on
    // for another try.
    sheet->m_notKept = true;
    sheet->follow();
}

// Removal takes two presses: this one swaps Remove for Confirm remove and Keep, and changes
// nothing in the keyring.
void ClientSetupSheet::askRemove()
{
    m_confirmingRemove = true;
    follow();
}

void ClientSetupSheet::keepClient()
{
    m_confirmingRemove = false;
    follow();
}

// Ends the question before the task starts, so a failed removal finds the plain Remove button back
// beside its warning.
void ClientSetupSheet::remove()
{
    m_confirmingRemove = false;
    clearNotes();
    follow();
    m_host.tasks().start(removing(m_host, QPointer<ClientSetupSheet>(this)));
}

QCoro::Task<void> ClientSetupSheet::removing(GoogleClientHost& host, QPointer<ClientSetupSheet> sheet)
{
    QCoro::Task<bool> deleting = host.googleClients().remove();
    const bool gone = co_await std::move(deleting);
    // The keyring goes first here too: if it refuses, the host keeps its client and the sheet says
    // so. Once it is gone, the host is told even when the sheet has been closed.
    if (gone) {
        std::optional<GoogleClient> none;
        QCoro::Task<void> clearing = host.setGoogleClient(std::move(none));
        co_await std::move(clearing);
        if (sheet)
            sheet->m_close();
        co_return;
    }
    if (!sheet)
        co_return;
    sheet->m_notRemoved = true;
    sheet->follow();
}

// Reached from a drop and from the file dialog alike. The fields are left as they are while the
// file is read.
void ClientSetupSheet::take(const QUrl& address)
{
    m_host.tasks().start(taking(readClock(m_env), address, QPointer<ClientSetupSheet>(this)));
}

QCoro::Task<void> ClientSetupSheet::taking(RcloneKit::ContinuousClock& clock, QUrl address,
                                           QPointer<ClientSetupSheet> sheet)
{
    QCoro::Task<GoogleClient::Checked> reading = ClientFile::take(clock, std::move(address));
    const GoogleClient::Checked checked = co_await std::move(reading);
    // A sheet closed while its file was read took nothing.
    if (!sheet)
        co_return;
    if (const auto* problem = std::get_if<GoogleClientProblem>(&checked)) {
        sheet->setProblem(*problem);
        co_return;
    }
    // A good file is stored at once, without a press of Save and without filling the fields.
    sheet->keep(std::get<GoogleClient>(checked));
}

void ClientSetupSheet::choose()
{
    const std::optional<QString> path = m_host.chooseFile(std::nullopt, u"Use"_s);
    // No path leaves the sheet as it was, with any warning still showing.
    if (!path)
        return;
    take(QUrl::fromLocalFile(*path));
}

// Closes without stopping anything: a save or removal already started runs on in the host's tasks.
void ClientSetupSheet::cancel()
{
    m_close();
}

void ClientSetupSheet::setProblem(GoogleClientProblem problem)
{
    m_problem = problem;
    follow();
}

// Changes the state only; each caller runs `follow` afterwards to make the warning disappear.
void ClientSetupSheet::clearNotes()
{
    m_problem.reset();
    m_notKept = false;
    m_notRemoved = false;
}

// Brings the widgets in line with the state and may be called at any time, as repeating it changes
// nothing.
void ClientSetupSheet::follow()
{
    const std::optional<QString> line = problemLine(m_problem, m_notKept, m_notRemoved);
    m_problemRow->setVisible(line.has_value());
    if (line)
        m_problemRow->setText(*line);
    // Asked of the host each time, since the client can change outside this sheet. Without a
    // client all three removal buttons are hidden, even in the middle of a confirmation. With one,
    // either Remove shows alone or Confirm remove and Keep show together.
    const bool set = m_host.googleClient().has_value();
    m_remove->setVisible(set && !m_confirmingRemove);
    m_confirm->setVisible(set && m_confirmingRemove);
    m_keep->setVisible(set && m_confirmingRemove);
    m_save->setEnabledLook(canSave());
}

} // namespace Ferrow
