/*
 * Builds the sheet where an upload is set up, and hands the result to its host. The edits in the
 * sheet go into one draft through small setters, and each setter ends in follow(), which brings
 * the source text, the account or limit row, the options, the start time and the start button back
 * in line with that draft. The host is asked anew each time for remotes, account problems, limits
 * and refusals, so the checks go by its present answers. start() sends the draft, cancel() tells
 * the host to close, and both end with closed().
 */
#include "Ferrow/Uploads/UploadLaterSheet.h"

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Choosers.h"
#include "Ferrow/Brand/Counter.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "RcloneKit/Core/RcloneCause.h"
#include "RcloneKit/Transfer/MeterFigures.h"
#include "RcloneKit/Util/Format.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;
using RcloneKit::AccountFailure;
using RcloneKit::LocalItem;
using RcloneKit::Remote;
using RcloneKit::RemoteLocation;
using RcloneKit::UploadOptions;

namespace Ferrow {

namespace UploadSheetWords {

// One item shows its path alone; three items show the first path followed by "and 2 more". The
// empty case gives the prompt text, which the constructor uses for m_prompt.
QString source(const QList<LocalItem>& items)
{
    if (items.isEmpty())
        return u"A folder or files on this computer"_s;
    if (items.size() == 1)
        return items.first().path;
    return items.first().path + u" and "_s + RcloneKit::Format::number(items.size() - 1) + u" more"_s;
}

QString toTip(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return u"Where to upload to, written remote:folder."_s;
    return u"Uploads to "_s + trimmed;
}

// Rounds to whole minutes for the counter: 100 seconds is 1.67 minutes and gives 2, while 20
// seconds rounds to 0 and is raised to 1. NaN and infinity also give 1, and the cap at a million
// comes before the cast because converting a double too large for an int is undefined.
int settleMinutes(double settleSeconds)
{
    const double minutes = std::round(settleSeconds / 60);
    if (!std::isfinite(minutes) || minutes < 1)
        return 1;
    return minutes > 1e6 ? 1'000'000 : static_cast<int>(minutes);
}

// The two causes need different words: a refused client is not the same as a sign-in that ran out.
// followRow() makes the same distinction when it decides whether to offer the sign-in button.
QString signInWarning(const Remote& remote, bool clientRefused)
{
    const RcloneKit::RcloneCause cause = clientRefused
                                             ? RcloneKit::RcloneCause::clientRefused(remote.label())
                                             : RcloneKit::RcloneCause::signInExpired(remote.label());
    return cause.sentence();
}

} // namespace UploadSheetWords

namespace {

constexpr int kSheetWidth = 620;
const QString kStartOff = u"Choose what to upload and where to send it first."_s;

// Attaches a tip whose text never changes. The text is captured by value because the tip is asked
// for long after this call has returned; without a tip center in `env` the widget simply gets
// none.
void tip(const ViewEnv& env, QWidget& widget, const QString& text)
{
    if (!env.tips)
        return;
    const TipText said{text, std::nullopt, TipSide::below};
    env.tips->attach(widget, [said]() -> std::optional<TipText> { return said; });
}

// The triangle beside the sign-in warning. The widget is sized from the same glyph size, 13, that
// it paints with, so the two numbers must change together.
class WarningGlyph final : public QWidget {
public:
    explicit WarningGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(Glyph::frame(13).toSize()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Glyph::paint(painter, QRectF(rect()).center(), u"exclamationmark.triangle.fill"_s, 13,
                     Palette::flag());
    }
};

} // namespace

// Builds the rows once, from the draft's values, and wires every control to a setter. Two parts
// are left to the follow() at the end: the row in m_rowSlot and the start button, which depend on
// the draft and are rebuilt when it changes. `host` is kept by reference and must outlive the
// sheet.
UploadLaterSheet::UploadLaterSheet(const ViewEnv& env, UploadSheetHost& host, UploadLaterDraft draft,
                                   int labelWidth, QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host), m_draft(std::move(draft)), m_labelWidth(labelWidth)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);

    // From
    auto* from = new QWidget(this);
    auto* fromRow = new QHBoxLayout(from);
    fromRow->setContentsMargins(0, 0, 0, 0);
    fromRow->setSpacing(18);
    // The path box of the From row: the chosen items on the inset well, or the quiet prompt.
    auto* box = new InsetWell(from);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 0, 12, 0);
    m_source = new BrandLabel(
        {}, {Fonts::figures(15), Palette::text(), 1, Cut::middle, Qt::AlignLeft | Qt::AlignVCenter, 0}, box);
    boxRow->addWidget(m_source, 1);
    m_prompt = new BrandLabel(UploadSheetWords::source({}),
                              {Fonts::face(Fonts::Face::latoRegular, 15), Palette::textTertiary(), 1,
                               Cut::middle, Qt::AlignLeft | Qt::AlignVCenter, 0},
                              box);
    boxRow->addWidget(m_prompt, 1);
    fromRow->addWidget(box, 1);
    CapsButton::Look chooseLook{u"Choose\u2026"_s, u"folder"_s};
    chooseLook.help = u"Pick the folder or files to upload."_s;
    chooseLook.side = TipSide::below;
    auto* chooseButton = new CapsButton(env, chooseLook, from);
    chooseButton->setObjectName(u"choose"_s);
    fromRow->addWidget(chooseButton);
    // exec() blocks until the menu closes and returns null when it is dismissed, which matches
    // neither action, so the items already chosen stay. That is also why the menu can live on the
    // stack.
    connect(chooseButton, &CapsButton::clicked, this, [this, chooseButton] {
        QMenu menu(chooseButton);
        QAction* files = menu.addAction(u"Choose Files\u2026"_s);
        QAction* folder = menu.addAction(u"Choose Folder\u2026"_s);
        QAction* picked = menu.exec(chooseButton->mapToGlobal(QPoint(0, chooseButton->height())));
        if (picked == files)
            choose(UploadSheetHost::Pick::files);
        else if (picked == folder)
            choose(UploadSheetHost::Pick::folder);
    });
    m_column->addWidget(field(u"From"_s, u"folder"_s, from));

    // To
    BrandField::Look toLook;
    toLook.prompt = u"remote:folder"_s;
    m_to = new BrandField(env, toLook, m_draft.destination, this);
    // The tip is worked out when it is asked for, from the draft and not from a copy of the text,
    // so it names whatever destination is typed by then.
    if (env.tips)
        env.tips->attach(*m_to, [this]() -> std::optional<TipText> {
            return TipText{UploadSheetWords::toTip(m_draft.destination), std::nullopt, TipSide::below};
        });
    connect(m_to, &BrandField::textEdited, this, &UploadLaterSheet::setDestination);
    connect(m_to, &BrandField::submitted, this, &UploadLaterSheet::start);
    m_column->addWidget(field(u"To"_s, u"cloud"_s, m_to));

    // The Limit or Sign-in row, chosen again whenever the destination changes.
    m_rowSlot = new QWidget(this);
    m_rowColumn = new QVBoxLayout(m_rowSlot);
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_rowSlot);

    // Start
    auto* when = new QWidget(this);
    auto* whenColumn = new QVBoxLayout(when);
    whenColumn->setContentsMargins(0, 0, 0, 0);
    whenColumn->setSpacing(10);
    m_when = new Segmented(
        env, {{u"Now"_s, true}, {u"After"_s, false}}, m_draft.startNow,
        u"Now starts straight away. After waits for the countdown, for a render that is still running."_s,
        when);
    connect(m_when, &Segmented::picked, this, [this](const QVariant& v) { setStartNow(v.toBool()); });
    whenColumn->addWidget(m_when, 0, Qt::AlignLeft);
    // The counters and the start time share one container, so follow() can hide the whole
    // countdown at once when the upload is to start now.
    m_countdown = new QWidget(when);
    auto* countdown = new QVBoxLayout(m_countdown);
    countdown->setContentsMargins(0, 0, 0, 0);
    countdown->setSpacing(10);
    m_hours = new Counter(env,
                          {u"Hours"_s, 0, 48, 1, u"h"_s,
                           u"Hours to wait before the upload starts; click the number to type it."_s},
                          m_draft.hours, m_countdown);
    connect(m_hours, &Counter::edited, this, &UploadLaterSheet::setHours);
    countdown->addWidget(m_hours);
    m_minutes = new Counter(env,
                            {u"Minutes"_s, 0, 59, 5, u"min"_s,
                             u"Minutes to wait before the upload starts; click the number to type it."_s},
                            m_draft.minutes, m_countdown);
    connect(m_minutes, &Counter::edited, this, &UploadLaterSheet::setMinutes);
    countdown->addWidget(m_minutes);
    auto* starts = new QWidget(m_countdown);
    starts->setMinimumHeight(36);
    auto* startsRow = new QHBoxLayout(starts);
    startsRow->setContentsMargins(0, 0, 48, 0);
    startsRow->setSpacing(12);
    startsRow->addWidget(new BrandLabel(u"Starts"_s,
                                        {Fonts::face(Fonts::Face::latoRegular, 15), Palette::textSecondary(),
                                         1, Cut::none, Qt::AlignLeft | Qt::AlignVCenter, 0},
                                        starts));
    startsRow->addStretch(1);
    m_startsAt = new BrandLabel(
        {}, {Fonts::figures(15), Palette::text(), 1, Cut::none, Qt::AlignRight | Qt::AlignVCenter, 0},
        starts);
    startsRow->addWidget(m_startsAt);
    tip(env, *starts, u"When the upload starts, by this computer's clock."_s);
    countdown->addWidget(starts);
    whenColumn->addWidget(m_countdown);
    m_column->addWidget(field(u"Start"_s, u"clock"_s, when));

    // The options, lined up with the row contents.
    auto* optionBox = new QWidget(this);
    auto* optionColumn = new QVBoxLayout(optionBox);
    // The inset is the label width plus the 18 of spacing that field() puts between label and
    // content, so the toggles line up with the rows above. A change to that spacing has to be made
    // in both places.
    optionColumn->setContentsMargins(m_labelWidth + 18, 0, 0, 0);
    optionColumn->setSpacing(4);
    m_report = new BrandToggle(
        env,
        {u"Upload finished report"_s, u"doc.text"_s,
         u"Names the folder STILL UPLOADING while it uploads, then checks every file, gives the folder its name back and puts a report inside."_s},
        options().report, optionBox);
    connect(m_report, &BrandToggle::toggled, this, &UploadLaterSheet::setReport);
    optionColumn->addWidget(m_report);
    m_quiet = new BrandToggle(
        env,
        {u"Wait until the folder is quiet"_s, u"hourglass"_s,
         u"Waits until no file in the folder is still being written, so a render in progress is not uploaded half finished."_s},
        options().waitUntilQuiet, optionBox);
    connect(m_quiet, &BrandToggle::toggled, this, &UploadLaterSheet::setWaitUntilQuiet);
    optionColumn->addWidget(m_quiet);
    m_lastCheck = new BrandToggle(
        env,
        {u"Last check"_s, u"arrow.triangle.2.circlepath"_s,
         u"After uploading, looks at the folder again and uploads any file that arrived late."_s},
        options().lastCheck, optionBox);
    connect(m_lastCheck, &BrandToggle::toggled, this, &UploadLaterSheet::setLastCheck);
    optionColumn->addWidget(m_lastCheck);
    // Kept in a widget of its own so that followOptions() can hide the counter while the last
    // check is off.
    m_settleRow = new QWidget(optionBox);
    auto* settleRow = new QHBoxLayout(m_settleRow);
    settleRow->setContentsMargins(56, 0, 0, 0);
    m_settle = new Counter(
        env, {u"Check again after"_s, 1, 60, 1, u"min"_s, u"How long to wait before each last check."_s},
        UploadSheetWords::settleMinutes(options().settleSeconds), m_settleRow);
    connect(m_settle, &Counter::edited, this, &UploadLaterSheet::setSettleMinutes);
    settleRow->addWidget(m_settle);
    optionColumn->addWidget(m_settleRow);
    m_column->addWidget(optionBox);

    // Buttons
    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(18);
    buttonRow->addStretch(1);
    CapsButton::Look cancelLook{u"Cancel"_s, u"xmark"_s};
    cancelLook.help = u"Close this without doing anything."_s;
    cancelLook.keys = tipKeys(QKeySequence(Qt::Key_Escape));
    cancelLook.side = TipSide::above;
    m_cancel = new CapsButton(env, cancelLook, buttons);
    m_cancel->setObjectName(u"cancel"_s);
    connect(m_cancel, &CapsButton::clicked, this, &UploadLaterSheet::cancel);
    buttonRow->addWidget(m_cancel);
    m_column->addWidget(buttons);

    // A snapshot gets no timer, so nothing changes the start time on its own while the picture is
    // taken.
    if (!env.isSnapshot) {
        // The start time follows the clock at the start of every minute.
        m_minute = new QTimer(this);
        m_minute->setSingleShot(true);
        connect(m_minute, &QTimer::timeout, this, [this] {
            followStart();
            const QTime t = m_host.now().time();
            // Waits for what is left of the present minute: at 42.5 seconds past, that is 60,000 -
            // 42,500 = 17,500 ms. Working it out again on each tick keeps delays from adding up.
            // The floor of one second stops a tick just before the minute from firing in quick
            // succession; at 59.8 seconds the next one comes at about 0.8 seconds into the new
            // minute.
            m_minute->start(std::max(1000, 60'000 - (t.second() * 1000 + t.msec())));
        });
        m_minute->start(0);
    }
    follow();
}

UploadLaterSheet::~UploadLaterSheet() = default;

// Puts a sheet into a dialog frame and returns the frame without showing it. The button row
// becomes the frame's foot, which is why follow() finds that row through m_cancel's parent and not
// through the sheet's own column.
SheetFrame* UploadLaterSheet::present(const ViewEnv& env, UploadSheetHost& host,
                                      const UploadLaterDraft& draft, QWidget* window)
{
    auto* sheet = new UploadLaterSheet(env, host, draft);
    auto* frame =
        new SheetFrame(env, {u"Upload"_s, u"arrow.up.circle"_s, std::nullopt, kSheetWidth}, sheet, window);
    frame->setFoot(sheet->m_cancel->parentWidget());
    // Return and the keypad's Enter are separate keys in Qt, so each needs its own shortcut. Both
    // go straight to start() even while the button looks off, and start() does its own checking.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), frame);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, sheet, &UploadLaterSheet::start);
    }
    // Dismissing the dialog reaches the host through cancel(). The way back, from closed(), must
    // end in accept(): reject() would emit rejected again, which would run cancel() after an
    // upload was sent, and would send cancel() round in a circle.
    connect(frame, &QDialog::rejected, sheet, &UploadLaterSheet::cancel);
    connect(sheet, &UploadLaterSheet::closed, frame, &QDialog::accept);
    return frame;
}

// Makes a labelled row and takes `content` into it, so callers may pass a widget that has no
// parent yet. The head has a fixed height and sits at the top, which keeps the label beside the
// first line of tall content such as the countdown.
QWidget* UploadLaterSheet::field(const QString& label, const QString& icon, QWidget* content)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    auto* head = new QWidget(row);
    head->setFixedSize(m_labelWidth, 40);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->addWidget(new Eyebrow(label, Palette::textTertiary(), icon, std::nullopt, head), 0,
                       Qt::AlignLeft);
    layout->addWidget(head, 0, Qt::AlignTop);
    content->setParent(row);
    layout->addWidget(content, 1);
    return row;
}

// The draft holds two sets of options, one for starting now and one for starting later, and
// startNow picks between them. Switching the mode therefore shows the other set and leaves the
// first as it was. editedOptions() must choose in the same way, or edits would land in the set
// that is not on show.
const UploadOptions& UploadLaterSheet::options() const
{
    return m_draft.startNow ? m_draft.nowOptions : m_draft.laterOptions;
}

UploadOptions& UploadLaterSheet::editedOptions()
{
    return m_draft.startNow ? m_draft.nowOptions : m_draft.laterOptions;
}

// Parsed afresh on every call, with the host's present remotes as the known names, so one typed
// text can begin to name a place once its remote exists. Nothing is cached, and callers must
// handle the empty result.
std::optional<RemoteLocation> UploadLaterSheet::destination() const
{
    QStringList known;
    for (const Remote& remote : m_host.remotes())
        known.append(remote.name);
    return RemoteLocation::parse(m_draft.destination, std::nullopt, known, m_host.remotesWithSharedWithMe());
}

// The destination's remote, if its type has a daily limit. Empty also when the text names no place
// or the host has no remote of that name.
std::optional<Remote> UploadLaterSheet::limitedRemote() const
{
    const auto place = destination();
    if (!place)
        return std::nullopt;
    for (const Remote& remote : m_host.remotes())
        if (remote.name == place->remote)
            return m_host.dailyLimit(remote.type) ? std::optional<Remote>(remote) : std::nullopt;
    return std::nullopt;
}

// The destination's remote, if its account is signed out or its client is refused. Other account
// problems do not count here: they bring no sign-in row and leave the limit row free to show.
std::optional<Remote> UploadLaterSheet::deadRemote() const
{
    const auto place = destination();
    if (!place)
        return std::nullopt;
    for (const Remote& remote : m_host.remotes()) {
        if (remote.name != place->remote)
            continue;
        const auto problem = m_host.accountProblem(remote);
        const bool dead = problem && (problem->kind() == AccountFailure::Case::signedOut ||
                                      problem->kind() == AccountFailure::Case::clientRefused);
        return dead ? std::optional<Remote>(remote) : std::nullopt;
    }
    return std::nullopt;
}

// An empty result has two meanings, no usable destination or no objection from the host, so
// canStart() has to test the destination separately.
std::optional<QString> UploadLaterSheet::refusal() const
{
    const auto place = destination();
    if (!place)
        return std::nullopt;
    return m_host.whyNotUpload(m_draft.items, *place);
}

// In the After mode a countdown of zero cannot start. The delay is in seconds: 1 hour and 30
// minutes give (60 + 30) * 60 = 5400. Hours are widened to qint64 before multiplying, so the sum
// is not done in int.
bool UploadLaterSheet::canStart() const
{
    const qint64 delay = (qint64(m_draft.hours) * 60 + m_draft.minutes) * 60;
    return !m_draft.items.isEmpty() && destination() && (m_draft.startNow || delay > 0) && !refusal();
}

// Uses the same delay sum as canStart(), and the two must stay alike. `now` is passed in, so the
// words depend on the host's clock and on m_zone, not on a clock read here.
QString UploadLaterSheet::startsAt(const QDateTime& now) const
{
    const qint64 delay = (qint64(m_draft.hours) * 60 + m_draft.minutes) * 60;
    return RcloneKit::DayClock::words(now.addSecs(delay), now, m_zone);
}

// Reaches a preview that is already on show; one made later takes m_zone in followRow().
void UploadLaterSheet::setZone(const QTimeZone& zone)
{
    m_zone = zone;
    if (m_preview)
        m_preview->setZone(zone);
    followStart();
}

// An empty pick leaves the earlier choice standing. A new pick replaces the items and does not add
// to them.
void UploadLaterSheet::choose(UploadSheetHost::Pick pick)
{
    const QList<LocalItem> picked = m_host.choose(pick);
    if (picked.isEmpty())
        return;
    m_draft.items = picked;
    follow();
}

// Serves both typing and calls from code. While the user types, the field already holds this text,
// and skipping setText() then leaves the field being edited alone.
void UploadLaterSheet::setDestination(const QString& text)
{
    m_draft.destination = text;
    if (m_to->text() != text)
        m_to->setText(text);
    follow();
}

void UploadLaterSheet::setStartNow(bool now)
{
    m_draft.startNow = now;
    follow();
}

void UploadLaterSheet::setHours(int hours)
{
    m_draft.hours = hours;
    m_hours->setValue(hours);
    follow();
}

void UploadLaterSheet::setMinutes(int minutes)
{
    m_draft.minutes = minutes;
    m_minutes->setValue(minutes);
    follow();
}

void UploadLaterSheet::setReport(bool on)
{
    editedOptions().report = on;
    follow();
}

void UploadLaterSheet::setWaitUntilQuiet(bool on)
{
    editedOptions().waitUntilQuiet = on;
    follow();
}

void UploadLaterSheet::setLastCheck(bool on)
{
    editedOptions().lastCheck = on;
    follow();
}

// The draft keeps seconds, so 5 minutes are stored as 300. Only an edit writes here; showing a
// rounded figure does not change the stored value.
void UploadLaterSheet::setSettleMinutes(int minutes)
{
    editedOptions().settleSeconds = double(minutes) * 60;
    follow();
}

void UploadLaterSheet::start()
{
    // A number still being typed counts, as it would had the user clicked elsewhere first.
    for (Counter* counter : {m_hours, m_minutes, m_settle})
        if (counter->typing())
            counter->commit();
    // Read only after the counters have committed, since canStart() works from the draft. The
    // check is needed although the button can look off, because the key shortcuts and the
    // destination field's submit also lead here.
    const auto place = destination();
    if (!place || !canStart())
        return;
    m_host.send(m_draft, *place);
    emit closed();
}

// Unlike start(), this tells the host to close and sends nothing; the draft goes with the sheet.
void UploadLaterSheet::cancel()
{
    m_host.close();
    emit closed();
}

// Brings every control in line with the draft, and must run after each change to it. It is called
// on every keystroke in the destination field, so the costly parts, the start button and the row
// in m_rowSlot, are rebuilt only when what they show has changed.
void UploadLaterSheet::follow()
{
    const bool some = !m_draft.items.isEmpty();
    m_source->setText(UploadSheetWords::source(m_draft.items));
    m_source->setVisible(some);
    m_prompt->setVisible(!some);
    m_when->setSelection(m_draft.startNow);
    m_countdown->setVisible(!m_draft.startNow);
    followRow();
    followOptions();
    followStart();

    const bool now = m_draft.startNow;
    // The reason goes into the button at construction even when the upload can start;
    // setEnabledLook() below decides whether the button is on.
    const QString whyOff = refusal().value_or(kStartOff);
    const QString key = (now ? u"now "_s : u"after "_s) + whyOff;
    // The key joins the mode and the reason, the two things the button's look is made from. A new
    // refusal or a switch of mode gives a new key and a new button; any other edit keeps the old
    // one.
    if (key != m_startKey) {
        m_startKey = key;
        CapsButton::Look look{now ? u"Start"_s : u"Schedule"_s, now ? u"play.fill"_s : u"timer"_s, true};
        look.help = now ? u"Start uploading now."_s : u"Start the countdown."_s;
        look.whyOff = whyOff;
        look.keys = tipKeys(QKeySequence(Qt::Key_Return));
        look.side = TipSide::above;
        auto* old = m_start;
        m_start = new CapsButton(m_env, look, m_cancel->parentWidget());
        m_start->setObjectName(u"start"_s);
        connect(m_start, &CapsButton::clicked, this, &UploadLaterSheet::start);
        auto* row = static_cast<QHBoxLayout*>(m_cancel->parentWidget()->layout());
        if (old) {
            // The layout hands back the item that held the old button; it is ours to free.
            delete row->replaceWidget(old, m_start);
            old->hide();
            // Deleted later, not at once, so that a button whose own event is still being handled
            // is not destroyed under it.
            old->deleteLater();
        } else {
            row->addWidget(m_start);
        }
    }
    // Outside the rebuild on purpose: setting the hours from 0 to 1 can turn the button on without
    // changing the key.
    m_start->setEnabledLook(canStart());
}

// Shows at most one row: the sign-in warning comes before the limit, which is not even looked up
// for an account that is signed out or refused. Kind and remote together identify the row on show,
// and while both are unchanged it stays and only the preview's items are renewed.
void UploadLaterSheet::followRow()
{
    const auto dead = deadRemote();
    const auto limited = dead ? std::nullopt : limitedRemote();
    const std::optional<QString> kind = dead      ? std::optional<QString>(u"Sign-in"_s)
                                        : limited ? std::optional<QString>(u"Limit"_s)
                                                  : std::nullopt;
    // The row is made again for another remote, and for the same remote whose sign-in changed.
    std::optional<QString> remote;
    if (dead) {
        const auto problem = m_host.accountProblem(*dead);
        // The problem's kind is part of the identity because the same remote needs another row
        // when it goes from signed out to refused: the text changes and the button goes.
        remote = dead->name + u" "_s + QString::number(problem ? int(problem->kind()) : -1);
    } else if (limited) {
        remote = limited->name;
    }
    if (kind == m_rowKind && remote == m_rowRemote) {
        if (m_preview)
            m_preview->setItems(m_draft.items);
        return;
    }
    m_rowKind = kind;
    m_rowRemote = remote;
    if (m_row) {
        m_row->hide();
        m_row->deleteLater();
        m_row = nullptr;
    }
    // These pointed into the row just given up for deletion. setZone() and the early return above
    // test m_preview, so it must not be left dangling.
    m_preview = nullptr;
    m_signInText = nullptr;
    m_signInButton = nullptr;
    if (!kind) {
        m_rowSlot->hide();
        return;
    }
    QWidget* content = nullptr;
    if (dead) {
        const auto problem = m_host.accountProblem(*dead);
        const bool refused = problem && problem->kind() == AccountFailure::Case::clientRefused;
        // Made without a parent; field() below takes it over.
        content = new QWidget;
        content->setMinimumHeight(40);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* line = new QWidget(content);
        auto* lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        lineRow->setSpacing(8);
        lineRow->addWidget(new WarningGlyph(line), 0, Qt::AlignTop);
        m_signInText = new BrandLabel(UploadSheetWords::signInWarning(*dead, refused),
                                      {Fonts::face(Fonts::Face::latoBold, 15), Palette::text(), 20, Cut::end,
                                       Qt::AlignLeft | Qt::AlignTop, 0},
                                      line);
        lineRow->addWidget(m_signInText, 1);
        column->addWidget(line);
        if (!refused) {
            CapsButton::Look again{u"Sign in again"_s, u"person.badge.key"_s};
            again.help = u"Sign in to this remote again, in a terminal window."_s;
            again.side = TipSide::below;
            m_signInButton = new CapsButton(m_env, again, content);
            connect(m_signInButton, &CapsButton::clicked, this,
                    [this, name = dead->name] { m_host.signInAgain(name); });
            column->addWidget(m_signInButton, 0, Qt::AlignLeft);
        }
        m_row = field(u"Sign-in"_s, u"person.crop.circle"_s, content);
    } else {
        // `limited` is sure to hold a remote here: a kind was set and it was not the sign-in one.
        m_preview = new QuotaPreview(m_env, m_host, *limited, m_draft.items);
        m_preview->setZone(m_zone);
        m_row = field(u"Limit"_s, u"gauge.with.dots.needle.33percent"_s, m_preview);
    }
    // field() makes its row under the sheet itself, so the row is moved into the slot, whose place
    // in the column stays fixed while its contents change.
    m_row->setParent(m_rowSlot);
    m_rowColumn->addWidget(m_row);
    m_rowSlot->show();
}

// Shows the set of options that belongs to the chosen mode. The settle counter is only a rounded
// view: a stored 100 seconds shows as 2 minutes and stays 100 in the draft until the user edits
// it. Hiding its row does not clear the value either.
void UploadLaterSheet::followOptions()
{
    const UploadOptions& o = options();
    m_report->setValue(o.report);
    m_quiet->setValue(o.waitUntilQuiet);
    m_lastCheck->setValue(o.lastCheck);
    m_settleRow->setVisible(o.lastCheck);
    m_settle->setValue(UploadSheetWords::settleMinutes(o.settleSeconds));
    m_hours->setValue(m_draft.hours);
    m_minutes->setValue(m_draft.minutes);
}

// Apart from follow(), the minute timer and setZone() call this, because the start time moves with
// the clock and the zone even when the draft does not change.
void UploadLaterSheet::followStart()
{
    m_startsAt->setText(startsAt(m_host.now()));
}

} // namespace Ferrow
