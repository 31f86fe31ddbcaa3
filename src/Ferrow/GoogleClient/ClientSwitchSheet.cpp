/*
 * Draws a switch run from the model's items and turns clicks and keys into calls on that model.
 * The constructor builds the heading, the list, the tally and the bottom buttons once. follow()
 * runs at the end of construction and on each change signal; it throws the rows away and makes
 * them again from the items, so a row's contents are not updated in place. Row widgets and their
 * buttons therefore last only until the next refill, and a pointer to one must not be kept across
 * a change.
 */
#include "Ferrow/GoogleClient/ClientSwitchSheet.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/RowPieces.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;
using Case = Ferrow::ClientSwitchModel::ItemState::Case;
using Failure = RcloneKit::RemoteSetupFailure::Case;

namespace Ferrow {

namespace {

// Shared by the heading and the rows: the account and state columns line up because both sides fix
// the same widths, and the heading leaves kMarkWidth free where the rows have their mark.
constexpr int kAccountWidth = 210;
constexpr int kStateWidth = 104;
constexpr int kMarkWidth = 20;
constexpr int kInset = 12;

// The two states in which the run is working on a remote. This decides both which row is lit and
// whether escape() has a sign-in to cancel.
bool active(const ClientSwitchModel::ItemState& state)
{
    return state.is == Case::signingIn || state.is == Case::checking;
}

// One remote's row: its parts on the raised panel while the run works on it.
class SwitchRow final : public QWidget {
public:
    // `lit` is fixed for the row's life; a remote that changes state gets a new row from
    // fillRows().
    SwitchRow(bool lit, QWidget* parent) : QWidget(parent), m_lit(lit) {}
    bool lit() const { return m_lit; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // An unlit row paints nothing of its own, so the sheet behind it shows through.
        if (!m_lit)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, Palette::panel2());
    }

private:
    bool m_lit;
};

QFont face(bool bold)
{
    return Fonts::face(bold ? Fonts::Face::latoBold : Fonts::Face::latoRegular, 15);
}

BrandLabel* label(const QString& text, const QFont& font, const QColor& color, Cut cut, QWidget* parent,
                  int lines = 1)
{
    return new BrandLabel(text, {font, color, lines, cut, Qt::AlignLeft | Qt::AlignTop, 0}, parent);
}

// Does nothing when the environment has no tip center. The text is copied into the callback, which
// may be called after the caller's string is gone. It stays the same for the widget's life, which
// is enough for rows that are remade at each change.
void tip(const ViewEnv& env, QWidget& widget, const QString& text)
{
    if (!env.tips)
        return;
    const TipText said{text, std::nullopt, TipSide::below};
    env.tips->attach(widget, [said]() -> std::optional<TipText> { return said; });
}

} // namespace

// The two active states share the motion color, and waiting and skipped share the quiet tertiary
// one; done and put back each have a color of their own.
ClientSwitchSheet::Mark ClientSwitchSheet::mark(const State& state)
{
    switch (state.is) {
    case Case::waiting:
        return {u"clock"_s, Palette::textTertiary(), u"Waiting for its turn."_s};
    case Case::signingIn:
        return {u"person.badge.key"_s, Palette::motion(),
                u"Google's sign-in page is open for this remote."_s};
    case Case::checking:
        return {u"arrow.triangle.2.circlepath"_s, Palette::motion(),
                u"Asking Google which account just signed in."_s};
    case Case::done:
        return {u"checkmark.circle.fill"_s, Palette::done(), u"Now on your client ID."_s};
    case Case::putBack:
        return {u"exclamationmark.triangle.fill"_s, Palette::flag(),
                u"Put back exactly as it was, on its old client ID."_s};
    case Case::skipped:
        return {u"minus.circle"_s, Palette::textTertiary(), u"Left as it was."_s};
    }
    // Reached only by a value outside the cases above; it gives an empty icon and tip and an
    // invalid color.
    return {};
}

// The words for done, put back and skipped match the labels of the tally, but they are separate
// strings: changing one here leaves the tally as it is.
QString ClientSwitchSheet::stateWord(const State& state)
{
    switch (state.is) {
    case Case::waiting:
        return u"Waiting"_s;
    case Case::signingIn:
        return u"Signing in"_s;
    case Case::checking:
        return u"Checking"_s;
    case Case::done:
        return u"Done"_s;
    case Case::putBack:
        return u"Put back"_s;
    case Case::skipped:
        return u"Skipped"_s;
    }
    return {};
}

// A skipped row shows the sentence the model stored with the state; a put-back row gets one worked
// out from its failure.
std::optional<QString> ClientSwitchSheet::line(const State& state)
{
    if (state.is == Case::skipped)
        return state.sentence;
    if (state.is != Case::putBack)
        return std::nullopt;
    // A put-back with no recorded failure still gets a sentence, so a put-back row is never left
    // without its line.
    const std::optional<RcloneKit::RemoteSetupFailure>& failure = state.failure;
    if (!failure)
        return u"Put back as it was."_s;
    // The first four kinds get a fixed sentence in place of the failure's own words. A kind
    // without a case goes to the default, which puts "Put back as it was. " before those words, so
    // a new kind is explained without a change here.
    switch (failure->kind()) {
    case Failure::signInTookTooLong:
        return u"Put back as it was. The sign-in was not finished in time."_s;
    case Failure::signInFailed:
        return u"Put back as it was. The sign-in did not finish."_s;
    case Failure::clientRefused:
        return u"Put back as it was. Google refused this client ID. Check it in Google Cloud (steps 4 to 6)."_s;
    case Failure::cancelled:
        return u"Put back as it was. The sign-in was cancelled."_s;
    case Failure::anotherAccount:
        // Its sentence already says what happened to the remote.
        return failure->words();
    default:
        return u"Put back as it was. "_s + failure->words();
    }
}

// The model is shared, so it may outlive the sheet. The close callback is kept and called both by
// the Close button and by escape() when no run is going.
ClientSwitchSheet::ClientSwitchSheet(const ViewEnv& env, std::shared_ptr<ClientSwitchModel> model,
                                     std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_env(env), m_model(std::move(model)), m_closeAction(std::move(close))
{
    setObjectName(u"clientSwitch"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* head = new QWidget(this);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(kInset, 0, kInset, 0);
    headRow->setSpacing(12);
    headRow->addSpacing(kMarkWidth);
    const auto heading = [head](const QString& text) {
        return new Eyebrow(text, Palette::textSecondary(), std::nullopt, std::nullopt, head);
    };
    headRow->addWidget(heading(u"Remote"_s), 1, Qt::AlignLeft | Qt::AlignVCenter);
    for (const auto& [text, width] :
         {std::pair{u"Account to pick"_s, kAccountWidth}, std::pair{u"State"_s, kStateWidth}}) {
        auto* box = new QWidget(head);
        box->setFixedWidth(width);
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(0, 0, 0, 0);
        boxRow->addWidget(heading(text), 0, Qt::AlignLeft | Qt::AlignVCenter);
        boxRow->addStretch(1);
        headRow->addWidget(box, 0, Qt::AlignVCenter);
    }
    column->addWidget(head);

    // Made without a parent because the branches below give it one: the sheet itself for a
    // snapshot, otherwise the scroll area, whose setWidget() takes ownership.
    m_list = new QWidget;
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(2);
    // m_scroll stays null in a snapshot, and measureList() takes that as the sign that the list is
    // neither capped nor narrowed.
    if (env.isSnapshot) {
        // A picture shows every row.
        m_list->setParent(this);
        column->addWidget(m_list);
    } else {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_scroll->setWidget(m_list);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_list->setAutoFillBackground(false);
        // m_listHeight still has its initial value here, so the area starts at min(200, 380) = 200
        // until the first measureList().
        m_scroll->setFixedHeight(std::min(m_listHeight, listCap));
        column->addWidget(m_scroll);
    }

    m_tally = new QWidget(this);
    auto* tallyRow = new QHBoxLayout(m_tally);
    tallyRow->setContentsMargins(kInset, 0, kInset, 0);
    tallyRow->setSpacing(36);
    // The labels are also the keys of m_tallyNumbers. follow() looks up the same three words, so a
    // label changed here has to change there too, or the lookup gives a null pointer.
    for (const QString& word : {u"Done"_s, u"Put back"_s, u"Skipped"_s}) {
        auto* readout = new QWidget(m_tally);
        auto* readoutColumn = new QVBoxLayout(readout);
        readoutColumn->setContentsMargins(0, 0, 0, 0);
        readoutColumn->setSpacing(4);
        readoutColumn->addWidget(
            new Eyebrow(word, Palette::textSecondary(), std::nullopt, std::nullopt, readout), 0,
            Qt::AlignLeft);
        auto* number = label(u"0"_s, Fonts::figures(15, QFont::Bold), Palette::text(), Cut::none, readout);
        readoutColumn->addWidget(number);
        m_tallyNumbers.insert(word, number);
        tallyRow->addWidget(readout);
    }
    tallyRow->addStretch(1);
    column->addWidget(m_tally);

    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(18);
    buttonRow->addStretch(1);
    m_stop =
        button(u"stop"_s, u"Stop"_s, u"stop.fill"_s,
               u"End the run. The remote signing in now is put back; the rest stay as they are."_s, buttons);
    // The help is left empty because follow() sets it: the text depends on whether a run has
    // reached a row.
    m_close = button(u"close"_s, u"Close"_s, u"xmark"_s, QString(), buttons);
    m_start =
        button(u"start"_s, u"Start"_s, u"play.fill"_s,
               u"Switch each remote in the list, one sign-in at a time. A remote that does not finish is put "
               u"back as it was."_s,
               buttons);
    m_start->setEmphasis(true);
    for (CapsButton* b : {m_stop, m_close, m_start})
        buttonRow->addWidget(b, 0, Qt::AlignVCenter);
    column->addWidget(buttons);
    connect(m_stop, &CapsButton::clicked, this, &ClientSwitchSheet::stop);
    connect(m_close, &CapsButton::clicked, this, [this] { m_closeAction(); });
    connect(m_start, &CapsButton::clicked, this, &ClientSwitchSheet::start);

    // This comes last because follow() uses the list, the tally numbers and all three bottom
    // buttons. The direct call draws the state the model is in already, for which no signal will
    // come.
    connect(m_model.get(), &ClientSwitchModel::changed, this, &ClientSwitchSheet::follow);
    follow();
}

ClientSwitchSheet::~ClientSwitchSheet()
{
    // The sheet going ends its run as Stop does: the remote signing in is put back.
    if (m_model->isRunning())
        m_model->stop();
}

SheetFrame* ClientSwitchSheet::present(const ViewEnv& env, std::shared_ptr<ClientSwitchModel> model,
                                       std::function<void()> close, QWidget* window)
{
    // `close` is copied rather than moved because the handler of the frame's rejection below needs
    // it too.
    auto* sheet = new ClientSwitchSheet(env, std::move(model), close);
    auto* frame = new SheetFrame(
        env,
        {u"Switch all to your client ID"_s, u"arrow.left.arrow.right.circle"_s, std::nullopt, sheetWidth},
        sheet, window);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), frame);
        shortcut->setContext(Qt::WindowShortcut);
        // Start is hidden during a run and when nothing waits, and the key then does nothing.
        // Otherwise it clicks the button instead of calling start(), so key and mouse take the
        // same path.
        QObject::connect(shortcut, &QShortcut::activated, sheet, [sheet] {
            if (sheet->startButton()->isVisibleTo(sheet))
                sheet->startButton()->click();
        });
    }
    // Escape is the cancel action of whichever row or button has it now; the frame's own rejection would
    // close the sheet under a running switch.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), frame);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, sheet, &ClientSwitchSheet::escape);
    // A frame rejected by a way other than the Escape shortcut ends in the same callback as Close.
    QObject::connect(frame, &QDialog::rejected, sheet, [close] { close(); });
    return frame;
}

// True during a run as well as after it, since a row that is signing in is already past waiting;
// follow() adds its own test that no run is going. An empty list gives false.
bool ClientSwitchSheet::hasEnded() const
{
    return std::ranges::any_of(m_model->items(),
                               [](const auto& item) { return item.state.is != Case::waiting; });
}

// Not the opposite of hasEnded(): with one row done and another waiting both are true, and with no
// items both are false.
bool ClientSwitchSheet::anyWaiting() const
{
    return std::ranges::any_of(m_model->items(),
                               [](const auto& item) { return item.state.is == Case::waiting; });
}

// Asks the model for a refusal again instead of relying on the button's look, which dates from the
// last follow().
void ClientSwitchSheet::start()
{
    if (m_model->refusal())
        return;
    m_model->start();
}

void ClientSwitchSheet::stop()
{
    if (m_model->isRunning())
        m_model->stop();
}

void ClientSwitchSheet::cancelCurrent()
{
    m_model->cancelCurrent();
}

// The name leaves m_left before the model is called, so that if the remote is put back again its
// row offers Try again and Skip once more. The closing follow() redraws the rows even if the model
// signals nothing.
void ClientSwitchSheet::tryAgain(const QString& name)
{
    m_left.remove(name);
    m_model->tryAgain(name);
    follow();
}

// Changes only what the sheet shows. The model is not told, so the remote keeps its put-back state
// and its place in that count; the row merely loses its two buttons. The choice lasts until
// tryAgain() or the end of the sheet.
void ClientSwitchSheet::skip(const QString& name)
{
    m_left.insert(name);
    follow();
}

// During a run this never closes the sheet: it cancels the active remote, or does nothing if no
// row is signing in or being checked at that moment.
void ClientSwitchSheet::escape()
{
    if (m_model->isRunning()) {
        if (std::ranges::any_of(m_model->items(), [](const auto& item) { return active(item.state); }))
            m_model->cancelCurrent();
        return;
    }
    m_closeAction();
}

// Makes a button for a row or for the bottom of the sheet. The object name identifies it in the
// widget tree, while rowButton() finds it by its title. Empty help leaves the look's help unset.
CapsButton* ClientSwitchSheet::button(const QString& name, const QString& title, const QString& icon,
                                      const QString& help, QWidget* parent)
{
    CapsButton::Look look{title, icon};
    if (!help.isEmpty())
        look.help = help;
    look.side = TipSide::above;
    auto* made = new CapsButton(m_env, look, parent);
    made->setObjectName(name);
    return made;
}

// Builds a row for the item as it is now: the main line, then the explaining line if line() gives
// one, then the buttons if the state has some. It also records those buttons in m_rowButtons, so
// fillRows() must clear that hash before it calls this.
QWidget* ClientSwitchSheet::makeRow(const ClientSwitchModel::Item& item, QWidget* parent)
{
    const State& state = item.state;
    const bool lit = active(state);
    auto* row = new SwitchRow(lit, parent);
    row->setObjectName(u"row:"_s + item.name);
    row->setMinimumHeight(40);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(kInset, 8, kInset, 8);
    column->setSpacing(6);

    auto* main = new QWidget(row);
    auto* mainRow = new QHBoxLayout(main);
    mainRow->setContentsMargins(0, 0, 0, 0);
    mainRow->setSpacing(12);
    const Mark shown = mark(state);
    auto* markBox = new QWidget(main);
    markBox->setFixedWidth(kMarkWidth);
    auto* markRow = new QHBoxLayout(markBox);
    markRow->setContentsMargins(0, 0, 0, 0);
    auto* drawnMark = new GlyphMark(shown.icon, shown.color, 15, Glyph::frame(15).toSize(), markBox);
    drawnMark->setObjectName(u"mark"_s);
    markRow->addWidget(drawnMark, 0, Qt::AlignCenter);
    tip(m_env, *markBox, shown.tip);
    mainRow->addWidget(markBox, 0, Qt::AlignVCenter);

    auto* name = label(item.name, face(true), Palette::text(), Cut::middle, main);
    name->setObjectName(u"name"_s);
    // With the width hint ignored, a long name cannot push the row wider than the list. The name
    // takes what the fixed columns leave, and its tip carries the full text.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tip(m_env, *name, item.name);
    mainRow->addWidget(name, 1);

    // No expected account gives the quietest color, whether or not the row is lit; a known account
    // stands out only while the run works on its remote.
    const QColor accountColour = !item.expect ? Palette::textTertiary()
                                 : lit        ? Palette::text()
                                              : Palette::textSecondary();
    auto* account =
        label(item.expect.value_or(u"Any account"_s), face(false), accountColour, Cut::middle, main);
    account->setObjectName(u"account"_s);
    account->setFixedWidth(kAccountWidth);
    tip(m_env, *account,
        item.expect ? u"Pick "_s + *item.expect +
                          u" at Google's sign-in. Another account puts the remote back as it was."_s
                    : u"Ferrow does not know this remote's account, so whichever you pick is kept."_s);
    mainRow->addWidget(account);

    auto* word = label(stateWord(state), face(false),
                       state.is == Case::waiting ? Palette::textTertiary() : Palette::text(), Cut::end, main);
    word->setObjectName(u"state"_s);
    word->setFixedWidth(kStateWidth);
    tip(m_env, *word, shown.tip);
    mainRow->addWidget(word);
    column->addWidget(main);

    if (const std::optional<QString> said = line(state)) {
        auto* lineBox = new QWidget(row);
        auto* lineRow = new QHBoxLayout(lineBox);
        // 32 is the mark's width of 20 plus the row's spacing of 12, so the sentence starts under
        // the remote's name.
        lineRow->setContentsMargins(32, 0, 0, 0);
        // The limit of 1000 lines, in place of the default of one, lets the sentence wrap as far
        // as it needs. This is why a row's height depends on its width.
        auto* text = label(*said, face(false), Palette::text(), Cut::none, lineBox, 1000);
        text->setObjectName(u"line"_s);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        lineRow->addWidget(text);
        column->addWidget(lineBox);
    }

    QList<CapsButton*> made;
    auto* actions = new QWidget(row);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(22, 0, 0, 0);
    actionRow->setSpacing(18);
    // A copy for the click handlers to capture: `item` refers into the model's list, which may
    // have changed by the time of a click.
    const QString remote = item.name;
    const std::optional<ClientSwitchModel::Refusal> refusal = m_model->refusal();
    const auto addTryAgain = [&] {
        CapsButton* again = button(u"tryAgain"_s, u"Try again"_s, u"arrow.clockwise"_s,
                                   u"Switch this remote again."_s, actions);
        // A refusal turns the button off only when no run is going; during a run it is on whatever
        // refusal() says.
        const bool on = m_model->isRunning() || !refusal;
        again->setEnabledLook(on);
        if (!m_model->isRunning() && refusal)
            again->setWhyOff(refusal->words);
        connect(again, &CapsButton::clicked, this, [this, remote] { tryAgain(remote); });
        made.append(again);
    };
    switch (state.is) {
    case Case::putBack:
        // After Skip the row stays put back but offers nothing more.
        if (!m_left.contains(remote)) {
            addTryAgain();
            CapsButton* skipping = button(u"skip"_s, u"Skip"_s, u"forward.end"_s,
                                          u"Leave this remote as it is, on its old client ID."_s, actions);
            connect(skipping, &CapsButton::clicked, this, [this, remote] { skip(remote); });
            made.append(skipping);
        }
        break;
    case Case::skipped:
        // A remote among the model's lasting skips gets no button, so its row shows only the
        // reason.
        if (!m_model->lastingSkips().contains(remote))
            addTryAgain();
        break;
    case Case::signingIn: {
        CapsButton* again = button(u"openAgain"_s, u"Open again"_s, u"link"_s,
                                   u"Open rclone's sign-in page in your browser again."_s, actions);
        // The button is there from the start of the sign-in but turns on only once the model has a
        // link to open.
        again->setEnabledLook(m_model->link().has_value());
        again->setWhyOff(u"rclone has not said yet where its sign-in page is."_s);
        connect(again, &CapsButton::clicked, this, [this] { m_model->openSignInPage(); });
        made.append(again);
        // A remote signing in gets Cancel as well, after Open again; one being checked gets Cancel
        // alone.
        [[fallthrough]];
    }
    case Case::checking: {
        CapsButton* cancel = button(
            u"cancel"_s, u"Cancel"_s, u"xmark"_s,
            u"Stop this remote's sign-in. It is put back as it was, and the next one starts."_s, actions);
        connect(cancel, &CapsButton::clicked, this, &ClientSwitchSheet::cancelCurrent);
        made.append(cancel);
        break;
    }
    case Case::waiting:
    case Case::done:
        break;
    }
    for (CapsButton* b : made)
        actionRow->addWidget(b, 0, Qt::AlignVCenter);
    actionRow->addStretch(1);
    if (made.isEmpty())
        actions->hide();
    else
        column->addWidget(actions);
    // Stored even when empty. The order is the one in which the buttons were added, which is also
    // left to right on screen.
    m_rowButtons.insert(remote, made);
    return row;
}

// Remakes all rows instead of comparing old with new. m_rows is keyed by remote name, so the names
// of the items must differ: a second row under the same name would replace the first in the hash,
// and the next refill would not find the first to remove it.
void ClientSwitchSheet::fillRows()
{
    // The rows go once the click that changed them is over: a button may be the one clicked.
    for (QWidget* old : std::as_const(m_rows)) {
        m_listColumn->removeWidget(old);
        // Deletion waits for the event loop, so the old row is hidden now to keep it from showing
        // among the new ones.
        old->hide();
        old->deleteLater();
    }
    m_rows.clear();
    // Cleared along with the rows, so rowButton() cannot hand out a button that is about to be
    // deleted.
    m_rowButtons.clear();
    for (const ClientSwitchModel::Item& item : m_model->items()) {
        QWidget* made = makeRow(item, m_list);
        m_listColumn->addWidget(made);
        // Measured now, so shown now: a layout would show it only once the event loop runs again.
        made->show();
        m_rows.insert(item.name, made);
    }
    measureList();
}

// Leaves the full height of the rows in m_listHeight, even past the cap; only the scroll area is
// limited. With rows 500 high, the area is fixed at 380 and the list inside keeps its whole
// height. Before the sheet has a width, 640 - 56 = 584 is used.
void ClientSwitchSheet::measureList()
{
    // The rows' lines wrap: their height is asked at the width the list is given, which a scroll bar
    // narrows once the rows pass the cap.
    const int full = width() > 0 ? width() : sheetWidth - 56;
    // Brings the layout up to date with the rows just added, before its height is asked.
    m_listColumn->activate();
    const auto heightAt = [this](int width) {
        return m_listColumn->hasHeightForWidth() ? m_listColumn->totalHeightForWidth(width)
                                                 : m_listColumn->totalSizeHint().height();
    };
    int listWidth = full;
    m_listHeight = heightAt(full);
    // Measured a second time because the narrower width can wrap a sentence onto one more line and
    // make the list higher.
    if (m_scroll && m_listHeight > listCap) {
        listWidth = full - m_scroll->verticalScrollBar()->sizeHint().width();
        m_listHeight = heightAt(listWidth);
    }
    if (!m_scroll)
        return;
    m_scroll->setFixedHeight(std::min(m_listHeight, listCap));
    // The rows are in place at once, not only at the scroll area's next layout.
    m_list->resize(listWidth, m_listHeight);
}

void ClientSwitchSheet::resizeEvent(QResizeEvent* event)
{
    // A new width can change how the sentences wrap. Setting the area's height may resize the
    // sheet again, but the result depends on the width and not the height, so this settles.
    QWidget::resizeEvent(event);
    measureList();
}

// The single place where the model's state reaches the widgets. It can run at any time and as
// often as needed, since it reads everything anew and keeps nothing from the previous call.
void ClientSwitchSheet::follow()
{
    fillRows();
    const bool running = m_model->isRunning();
    const bool ended = hasEnded();
    const bool waiting = anyWaiting();
    // Shown only between runs. If rows are still waiting then, the tally and Start are visible
    // together.
    m_tally->setVisible(!running && ended);
    const ClientSwitchModel::Counts counts = m_model->counts();
    m_tallyNumbers.value(u"Done"_s)->setText(QString::number(counts.done));
    m_tallyNumbers.value(u"Put back"_s)->setText(QString::number(counts.putBack));
    m_tallyNumbers.value(u"Skipped"_s)->setText(QString::number(counts.skipped));

    m_stop->setVisible(running);
    m_close->setVisible(!running);
    m_start->setVisible(!running && waiting);
    // Close becomes the main button once nothing is left to start; until then Start, emphasized
    // since construction, has that role.
    m_close->setEmphasis(!waiting);
    m_close->setHelp(ended ? u"Close this. Remotes not switched stay as they are."_s
                           : u"Close this without doing anything."_s);
    const std::optional<ClientSwitchModel::Refusal> refusal = m_model->refusal();
    m_start->setEnabledLook(!refusal);
    m_start->setWhyOff(refusal ? std::optional<QString>(refusal->words) : std::nullopt);
}

// A name without a row gives an empty list, because the hash returns a default value for a missing
// key.
QStringList ClientSwitchSheet::rowButtons(const QString& name) const
{
    QStringList out;
    for (const CapsButton* b : m_rowButtons.value(name))
        out.append(b->look().title);
    return out;
}

// Compares the shown title, not the object name, so "Try again" finds the button and "tryAgain"
// does not. Gives null when the row or the button is not there.
CapsButton* ClientSwitchSheet::rowButton(const QString& name, const QString& title) const
{
    for (CapsButton* b : m_rowButtons.value(name))
        if (b->look().title == title)
            return b;
    return nullptr;
}

QList<CapsButton*> ClientSwitchSheet::bottomButtons() const
{
    QList<CapsButton*> out;
    // Asks whether a button would be visible within the sheet, so the answer is right even before
    // the sheet itself is on screen.
    for (CapsButton* b : {m_stop, m_close, m_start})
        if (b->isVisibleTo(this))
            out.append(b);
    return out;
}

// A word that is not one of the tally's labels gives an empty string.
QString ClientSwitchSheet::tallyNumber(const QString& word) const
{
    const BrandLabel* number = m_tallyNumbers.value(word);
    return number ? number->text() : QString();
}

} // namespace Ferrow
