/*
 * Builds the sheet in which the user types display names for remotes, with a badge on each row
 * telling where the name or the trouble comes from. AccountsSheet::make wraps the sheet in a frame
 * and wires its buttons; the constructor lays out one row per remote and copies the saved names
 * into a working map. Edits change that map alone, and save() hands it to the model, so Cancel has
 * nothing to undo. Both an edit and the model's changed signal run follow(), which recomputes the
 * badges and the state of the check button from the live model.
 */
#include "Ferrow/Accounts/AccountsSheet.h"

#include "Ferrow/Accounts/AccountsModel.h"
#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Brand/ServiceMark.h"
#include "RcloneKit/Accounts/AccountPolicy.h"
#include "RcloneKit/Accounts/AccountTips.h"
#include "RcloneKit/Remotes/FactsOf.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

constexpr int kSheetWidth = 840;
constexpr int kListHeight = 440;
constexpr int kPictureListHeight = 580;
constexpr int kRemoteColumn = 270;
constexpr int kSourceColumn = 140;

std::optional<RemoteFacts> factsOf(const AccountsModel& accounts, const QString& name)
{
    return RcloneKit::factsOf(accounts.host().facts(), name);
}

// Takes the typed name as an argument instead of reading the saved ones, so the answer can follow
// text that is still being edited. An empty name is left out of the map, which lets the detected
// or configured account decide.
std::optional<AccountIdentity> identityOf(const Remote& remote, const QString& typed,
                                          const AccountsModel& accounts)
{
    RemoteDirectory::Named named;
    if (!typed.isEmpty())
        named.insert(remote.name, typed);
    return RemoteDirectory::accountIdentity(remote, factsOf(accounts, remote.name), named,
                                            accounts.host().settings().detectedAccounts());
}

// Gives false for an empty list of remotes, which also turns the check button off.
bool anyAskable(const AccountsModel& accounts)
{
    const QList<Remote>& remotes = accounts.host().remotes();
    return std::any_of(remotes.cbegin(), remotes.cend(), [&accounts](const Remote& remote) {
        return AccountPolicy::isAskable(remote, factsOf(accounts, remote.name));
    });
}

AccountBadge problemBadge(const QString& tip)
{
    return {u"Problem"_s, tip, true, u"exclamationmark.triangle.fill"_s};
}

} // namespace

// The first match wins, so the order of these tests is the priority. A signed-out remote or a
// refused client beats a typed name; other failures come after both the typed name and a running
// check. For example, a remote typed as "Work" shows Problem when signed out but Typed after
// another kind of failure, and clearing the name then brings out Checking or Problem.
AccountBadge AccountBadge::make(const Remote& remote, const QString& typed, const AccountsModel& accounts)
{
    const std::optional<AccountIdentity> identity = identityOf(remote, typed, accounts);
    const std::optional<AccountFailure> problem = accounts.accountProblem(remote);
    const std::optional<QString> problemTip = problem ? Tip::accountProblem(*problem) : std::nullopt;
    const bool dead = problem && (problem->kind() == AccountFailure::Case::signedOut ||
                                  problem->kind() == AccountFailure::Case::clientRefused);
    // A failure without a tip text never shows as a problem, here or further down; such a remote
    // falls through to the badges for its identity.
    if (dead && problemTip)
        return problemBadge(*problemTip);
    if (identity && identity->source == AccountSource::typed)
        return {u"Typed"_s, u"You typed this name, so it is shown instead of any address found."_s, false,
                std::nullopt};
    if (accounts.isCheckingAccount(remote))
        return {u"Checking"_s, u"Asking the service who is signed in."_s, false,
                u"arrow.triangle.2.circlepath"_s};
    if (problemTip)
        return problemBadge(*problemTip);
    if (identity && identity->source == AccountSource::detected)
        return {u"Detected"_s, u"The service said this account is signed in."_s, false, std::nullopt};
    if (identity && identity->source == AccountSource::config)
        return {u"From rclone"_s, u"This comes from rclone's own configuration."_s, false, std::nullopt};
    // Must come before the two tips below: they suggest checking again or turning detection on,
    // which would not help a remote that cannot be asked.
    if (!AccountPolicy::isAskable(remote, factsOf(accounts, remote.name)))
        return {u"Not known"_s, u"This kind of remote cannot be asked. Type a name if you want one shown."_s,
                false, std::nullopt};
    if (accounts.host().settings().detectAccounts())
        return {u"Not known"_s, u"Not known yet. Use Check again, or type a name."_s, false, std::nullopt};
    return {u"Not known"_s,
            u"Not known, because Detect accounts is off in Settings. Type a name, or turn it on."_s, false,
            std::nullopt};
}

SourceLabel::SourceLabel(const ViewEnv& env, AccountBadge badge, QWidget* parent)
    : QWidget(parent), m_env(env), m_badge(std::move(badge))
{
    setMinimumHeight(36);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // Runs after the row and its stretch exist, because setBadge inserts the eyebrow into this
    // layout ahead of the stretch.
    setBadge(m_badge);
    if (m_env.tips)
        m_env.tips->attach(*this, [this] {
            // Reads m_badge each time the tip is asked for, so a later setBadge needs no new
            // attach.
            return std::optional(TipText{m_badge.tip, std::nullopt, TipSide::below});
        });
}

void SourceLabel::setBadge(const AccountBadge& badge)
{
    // Skips the rebuild when nothing changed, which matters because follow() calls this for the
    // listed rows at each keystroke. The m_shown test lets the first call through: the constructor
    // passes m_badge itself, which always equals the stored badge.
    if (m_shown && badge == m_badge)
        return;
    m_badge = badge;
    // Deleting the old eyebrow also takes it out of the layout, so the new one can go in at index
    // 0.
    delete m_shown;
    m_shown = badge.isProblem
                  ? new Eyebrow(badge.word, Palette::text(), badge.icon, Palette::flag(), this)
                  : new Eyebrow(badge.word, Palette::textSecondary(), badge.icon, std::nullopt, this);
    // The eyebrow is only drawn: the whole label answers the pointer.
    m_shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, m_shown, 0, Qt::AlignLeft | Qt::AlignVCenter);
    setAccessibleName(badge.word);
    setAccessibleDescription(badge.tip);
}

bool SourceLabel::event(QEvent* event)
{
    // Without a bubble layer (tests, a bare sheet) the desktop's own tooltip says the same.
    if (event->type() == QEvent::ToolTip && !m_env.tips)
        setToolTip(m_badge.tip);
    // The tooltip text has to be set before this call, since QWidget::event is what displays it.
    return QWidget::event(event);
}

bool AccountsSheet::canCheck(const AccountsModel& accounts)
{
    return accounts.host().settings().detectAccounts() && !accounts.isAskingAccounts() &&
           anyAskable(accounts);
}

// Tests the lasting reasons first; the last text fits the one reason left, a pass under way. It
// also comes back when checking is possible, so canCheck, not this text, decides whether the
// button is on.
QString AccountsSheet::whyCheckOff(const AccountsModel& accounts)
{
    if (!accounts.host().settings().detectAccounts())
        return u"Detect accounts is off. Turn it on in Settings first."_s;
    if (!anyAskable(accounts))
        return u"None of these remotes can be asked."_s;
    return u"Asking the service who is signed in to these remotes."_s;
}

// Passes an empty typed name on purpose: the hint shows what the remote would be called if the
// field were left empty.
QString AccountsSheet::placeholder(const Remote& remote, const AccountsModel& accounts)
{
    const std::optional<AccountIdentity> identity = identityOf(remote, QString(), accounts);
    return identity ? identity->label : u"Account name"_s;
}

SheetFrame* AccountsSheet::make(const ViewEnv& env, AccountsModel& accounts, QWidget* window)
{
    auto* sheet = new AccountsSheet(env, accounts);
    auto* frame = new SheetFrame(
        env, {u"Account names"_s, u"person.text.rectangle"_s, std::nullopt, kSheetWidth}, sheet, window);
    connect(sheet->m_cancel, &CapsButton::clicked, frame, &QDialog::reject);
    // Saves before accepting, so the names are already with the model when the dialog reports its
    // result. The button and both shortcuts share this one path.
    auto save = [sheet, frame] {
        sheet->save();
        frame->accept();
    };
    connect(sheet->m_save, &CapsButton::clicked, frame, save);
    // Qt treats Return and the keypad's Enter as different keys, so each needs its own shortcut.
    // The window context lets them work while the focus is in a name field.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), frame);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, frame, save);
    }
    return frame;
}

AccountsSheet::AccountsSheet(const ViewEnv& env, AccountsModel& accounts, QWidget* parent)
    : QWidget(parent), m_env(env), m_accounts(accounts)
{
    setObjectName(u"accountsSheet"_s);
    // Copies all saved names, including those of remotes that are not listed now, so saving passes
    // them on unchanged.
    const QMap<QString, QString> saved = accounts.host().settings().accountNames();
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        m_names.insert(it.key(), it.value());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* list = new QWidget;
    list->setObjectName(u"accountList"_s);
    auto* lines = new QVBoxLayout(list);
    lines->setContentsMargins(0, 0, 10, 0);
    lines->setSpacing(6);

    auto* head = new QWidget(list);
    head->setMinimumHeight(28);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(18);
    auto* remoteHead = new Eyebrow(u"Remote"_s, Palette::textTertiary(), std::nullopt, std::nullopt, head);
    auto* nameHead =
        new Eyebrow(u"Name to show"_s, Palette::textTertiary(), std::nullopt, std::nullopt, head);
    auto* sourceHead = new Eyebrow(u"Source"_s, Palette::textTertiary(), std::nullopt, std::nullopt, head);
    // Wraps a heading in a cell of the same width as the column below it; a width of 0 leaves the
    // cell free to stretch, as the name field does in the rows.
    auto holder = [head](QWidget* inside, int width) {
        auto* cell = new QWidget(head);
        auto* l = new QHBoxLayout(cell);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(inside, 0, Qt::AlignLeft | Qt::AlignVCenter);
        l->addStretch(1);
        if (width > 0)
            cell->setFixedWidth(width);
        return cell;
    };
    headRow->addWidget(holder(remoteHead, kRemoteColumn));
    headRow->addWidget(holder(nameHead, 0), 1);
    headRow->addWidget(holder(sourceHead, kSourceColumn));
    lines->addWidget(head);
    lines->addWidget(new Hairline(false, list));

    const QFont bold15 = Fonts::face(Fonts::Face::latoBold, 15);
    // Grouped once, from the names saved at opening. Typing changes badges but never moves a row
    // to another group.
    const QList<ServiceGroup> groups =
        RemoteDirectory::groups(accounts.host().remotes(), accounts.host().facts(), saved,
                                accounts.host().settings().detectedAccounts());
    for (const ServiceGroup& group : groups) {
        lines->addSpacing(12);
        auto* heading = new QWidget(list);
        auto* headingRow = new QHBoxLayout(heading);
        headingRow->setContentsMargins(0, 0, 0, 0);
        headingRow->setSpacing(10);
        headingRow->addWidget(new ServiceMark(env, {group.type, group.provider, group.vendor}, 26, heading));
        headingRow->addWidget(
            new Eyebrow(group.name, Palette::textSecondary(), std::nullopt, std::nullopt, heading));
        headingRow->addStretch(1);
        lines->addWidget(heading);
        for (const Remote& remote : group.remotes()) {
            // Keeps a copy of the remote, as follow() walks this list later and looks each one up
            // again by name in the live list.
            m_remotes.append(remote);
            auto* row = new QWidget(list);
            row->setObjectName(u"accountRow"_s);
            auto* cells = new QHBoxLayout(row);
            cells->setContentsMargins(0, 0, 0, 0);
            cells->setSpacing(18);
            auto* label = new BrandLabel(NameWrap::breakable(remote.label()),
                                         {bold15, Palette::text(), 2, Cut::middle}, row);
            label->setFixedWidth(kRemoteColumn);
            if (env.tips)
                env.tips->attach(*label, [text = remote.label()] {
                    return std::optional(TipText{text, std::nullopt, TipSide::below});
                });
            cells->addWidget(label);
            BrandField::Look look{placeholder(remote, accounts)};
            look.help =
                u"A name to show for this remote instead of the address found. Leave it empty to show the "
                u"address, or what rclone knows."_s;
            auto* field = new BrandField(env, look, m_names.value(remote.name), row);
            field->setObjectName(u"nameField"_s);
            // Copied so that the lambda owns its key; the loop's remote is gone by the time the
            // user types.
            const QString name = remote.name;
            connect(field, &BrandField::textEdited, this,
                    [this, name](const QString& text) { setName(name, text); });
            cells->addWidget(field, 1);
            auto* source =
                new SourceLabel(env, AccountBadge::make(remote, m_names.value(remote.name), accounts), row);
            source->setFixedWidth(kSourceColumn);
            cells->addWidget(source);
            m_fields.insert(remote.name, field);
            m_sources.insert(remote.name, source);
            lines->addWidget(row);
        }
    }
    lines->addStretch(1);

    if (env.isSnapshot) {
        // A picture shows the list from its top, cut where the room ends.
        auto* clip = new QWidget(this);
        clip->setFixedHeight(kPictureListHeight);
        list->setParent(clip);
        // The height is at least that of the clip: a list that wants 300 gets 580, while one that
        // wants 900 keeps 900 and is cut at 580.
        list->setGeometry(0, 0, kSheetWidth - 56, std::max(kPictureListHeight, list->sizeHint().height()));
        column->addWidget(clip);
    } else {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(u"accountScroll"_s);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->setFixedHeight(kListHeight);
        scroll->setWidget(list);
        // Has to follow setWidget, which turns the list's own background filling on; both are
        // switched off so that the sheet shows through.
        scroll->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        column->addWidget(scroll);
    }

    CapsButton::Look check{u"Check again"_s, u"arrow.triangle.2.circlepath"_s};
    check.help = u"Ask Google Drive and Dropbox again who is signed in to each remote."_s;
    check.side = TipSide::above;
    m_check = new CapsButton(env, check, this);
    m_check->setObjectName(u"checkAgain"_s);
    connect(m_check, &CapsButton::clicked, this, [this] {
        // Asks again at the click, so a pass that has begun meanwhile is not replaced by a new
        // one. The forced pass covers all remotes, hence the empty recheck set.
        if (canCheck(m_accounts))
            m_accounts.detectAccounts(true, {});
    });
    CapsButton::Look cancel{u"Cancel"_s, u"xmark"_s};
    cancel.help = u"Close this without doing anything."_s;
    cancel.keys = tipKeys(QKeySequence(Qt::Key_Escape));
    cancel.side = TipSide::above;
    m_cancel = new CapsButton(env, cancel, this);
    m_cancel->setObjectName(u"cancel"_s);
    CapsButton::Look keep{u"Save"_s, u"checkmark"_s, true};
    keep.help = u"Keep these names."_s;
    keep.keys = tipKeys(QKeySequence(Qt::Key_Return));
    keep.side = TipSide::above;
    m_save = new CapsButton(env, keep, this);
    m_save->setObjectName(u"save"_s);
    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(18);
    buttonRow->addWidget(m_check);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_cancel);
    buttonRow->addWidget(m_save);
    column->addWidget(buttons);

    connect(&accounts, &AccountsModel::changed, this, &AccountsSheet::follow);
    // Sets the first state of the button and badges; it needs m_check and the row maps, so it
    // stays at the end.
    follow();
}

// An emptied field is stored as an empty name, not removed, because nameAccounts takes an empty
// name as the order to forget it. The field is written only when its text differs, so an edit
// coming from the field itself does not set it again.
void AccountsSheet::setName(const QString& remote, const QString& text)
{
    m_names.insert(remote, text);
    if (BrandField* field = m_fields.value(remote); field && field->text() != text)
        field->setText(text);
    follow();
}

// Builds each badge from the live remote, not the copy taken at opening, together with the unsaved
// name. The reason is set before the look, whether or not the button ends up on.
void AccountsSheet::follow()
{
    m_check->setWhyOff(whyCheckOff(m_accounts));
    m_check->setEnabledLook(canCheck(m_accounts));
    const QList<Remote>& listed = m_accounts.host().remotes();
    for (const Remote& remote : m_remotes) {
        SourceLabel* source = m_sources.value(remote.name);
        // A remote gone from rclone's list since the sheet opened keeps what it showed.
        const auto now = std::find_if(listed.cbegin(), listed.cend(),
                                      [&](const Remote& r) { return r.name == remote.name; });
        if (source && now != listed.cend())
            source->setBadge(AccountBadge::make(*now, m_names.value(remote.name), m_accounts));
    }
}

// Passes the whole working map, not just the edited names.
void AccountsSheet::save()
{
    m_accounts.nameAccounts(m_names);
}

} // namespace Ferrow
