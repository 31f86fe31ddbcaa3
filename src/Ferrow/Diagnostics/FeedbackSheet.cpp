/*
 * Builds the feedback dialog and keeps its form alive between openings. Edits in the fields go to
 * the FeedbackBox, and each changed of the box runs follow, which writes the whole state back into
 * the widgets, so the box is the one source of what shows. The Send button and the shortcuts meet
 * in FeedbackSheet::send, which starts the press on a TaskOwner passed in from outside, so a send
 * does not hang on the sheet. FeedbackKeeper owns the box and at most one current frame; closing
 * the frame leaves the box and its words for the next opening of the same account.
 */
#include "Ferrow/Diagnostics/FeedbackSheet.h"

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/Palette.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QShortcut>

namespace Ferrow {

using namespace Qt::StringLiterals;
using Kind = FeedbackBox::Phase::Kind;

namespace {

// Sets both the widget's fixed size and the painted glyph, which have to agree.
constexpr int kMark = 15;

// The result's symbol, in the colour of what happened.
class Mark final : public QWidget {
public:
    explicit Mark(QWidget* parent) : QWidget(parent)
    {
        const QSizeF frame = Glyph::frame(kMark);
        // Rounded up, as a fraction cut off would clip the glyph's edge.
        setFixedSize(qCeil(frame.width()), qCeil(frame.height()));
    }
    void set(QString name, QColor color)
    {
        m_name = std::move(name);
        m_color = std::move(color);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // An empty name stands for no symbol, as in the typing and sending phases.
        if (m_name.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Glyph::paint(painter, QRectF(rect()).center(), m_name, kMark, m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

} // namespace

FeedbackOutcomeLine::FeedbackOutcomeLine(FeedbackBox::Phase phase, QWidget* parent) : QWidget(parent)
{
    setObjectName(u"feedbackOutcome"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_mark = new Mark(this);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    m_label = new BrandLabel(QString(),
                             {Fonts::face(Fonts::Face::latoRegular, 15), Palette::text(), 2, Cut::end,
                              Qt::AlignLeft | Qt::AlignVCenter, 0},
                             this);
    m_label->setObjectName(u"outcomeText"_s);
    // Ignored leaves the label's own width out of the layout: a long sentence gets the room that
    // is left over and does not widen the row.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    // Calls apply and not setPhase, which would return early for a phase equal to the initial one
    // and leave the empty mark and label visible.
    apply(phase);
}

void FeedbackOutcomeLine::setPhase(const FeedbackBox::Phase& phase)
{
    if (phase != m_phase)
        apply(phase);
}

void FeedbackOutcomeLine::apply(const FeedbackBox::Phase& phase)
{
    m_phase = phase;
    // The cast holds because the constructor puts nothing but a Mark into m_mark.
    auto* mark = static_cast<Mark*>(m_mark);
    switch (phase.kind) {
    case Kind::typing:
    case Kind::sending:
        mark->set(QString(), QColor());
        m_label->setText(QString());
        break;
    case Kind::sent:
        mark->set(u"checkmark.circle.fill"_s, Palette::done());
        m_label->setText(u"Sent"_s);
        break;
    case Kind::notSent:
        mark->set(u"exclamationmark.triangle.fill"_s, Palette::flag());
        m_label->setText(phase.sentence);
        break;
    }
    // Nothing to say takes no room and is left out for assistive technology.
    const bool says = !m_label->text().isEmpty();
    m_mark->setVisible(says);
    m_label->setVisible(says);
    setAccessibleName(m_label->text());
    updateGeometry();
}

QString FeedbackOutcomeLine::text() const
{
    return m_label->text();
}

SheetFrame* FeedbackSheet::make(const ViewEnv& env, FeedbackBox& box, RcloneKit::TaskOwner& tasks,
                                QWidget* window)
{
    auto* sheet = new FeedbackSheet(env, box, tasks);
    auto* frame =
        new SheetFrame(env, {u"Feedback"_s, u"bubble.left"_s, std::nullopt, sheetWidth}, sheet, window);
    frame->setObjectName(u"feedbackSheet"_s);
    // Escape is the dialog's own reject: it closes without sending, as Close does.
    connect(sheet, &FeedbackSheet::closeAsked, frame, &QDialog::reject);
    // Qt reports the main key as Return and the keypad's as Enter, so each needs a shortcut of its
    // own.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | key), frame);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, sheet, &FeedbackSheet::send);
    }
    return frame;
}

FeedbackSheet::FeedbackSheet(const ViewEnv& env, FeedbackBox& box, RcloneKit::TaskOwner& tasks,
                             QWidget* parent)
    : QWidget(parent), m_env(env), m_box(&box), m_tasks(tasks)
{
    setObjectName(u"feedback"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    BrandField::Look words{u"Feedback, feature request or a problem"_s};
    words.minLines = 8;
    words.maxLines = 14;
    words.autofocus = true;
    words.help = u"What you would like, or what went wrong. Up to 4,000 characters."_s;
    m_text = new BrandField(env, words, box.text(), this);
    m_text->setObjectName(u"feedbackText"_s);
    // Words kept from before are written on at their end.
    if (auto* entry = m_text->findChild<QPlainTextEdit*>())
        entry->moveCursor(QTextCursor::End);
    column->addWidget(m_text);

    m_emailBlock = new QWidget(this);
    m_emailBlock->setObjectName(u"emailBlock"_s);
    auto* block = new QVBoxLayout(m_emailBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    block->addWidget(
        new Eyebrow(u"Email"_s, Palette::textTertiary(), std::nullopt, std::nullopt, m_emailBlock), 0,
        Qt::AlignLeft);
    BrandField::Look address{u"Email"_s};
    address.help = u"Where an answer can reach you. Change it, or leave it empty."_s;
    m_email = new BrandField(env, address, box.email(), m_emailBlock);
    m_email->setObjectName(u"feedbackEmail"_s);
    block->addWidget(m_email);
    column->addWidget(m_emailBlock);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(18);
    m_outcome = new FeedbackOutcomeLine(box.phase(), this);
    // The stretch of 1 gives the outcome all spare width and keeps the two buttons at the right
    // end.
    bottom->addWidget(m_outcome, 1, Qt::AlignVCenter);
    CapsButton::Look close{u"Close"_s, u"xmark"_s};
    close.help = u"Close this without doing anything."_s;
    close.side = TipSide::above;
    m_close = new CapsButton(env, close, this);
    m_close->setObjectName(u"close"_s);
    bottom->addWidget(m_close, 0, Qt::AlignVCenter);
    CapsButton::Look send{u"Send"_s, u"paperplane"_s, true};
    send.help = u"Send your words, with this computer's log while Send log automatically is on."_s;
    send.keys = tipKeys(QKeySequence(Qt::CTRL | Qt::Key_Return));
    send.side = TipSide::above;
    m_send = new CapsButton(env, send, this);
    m_send->setObjectName(u"send"_s);
    bottom->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addLayout(bottom);

    connect(m_text, &BrandField::textEdited, this, [this](const QString& text) {
        if (m_box)
            m_box->setText(text);
    });
    connect(m_email, &BrandField::textEdited, this, [this](const QString& text) {
        if (m_box)
            m_box->setEmail(text);
    });
    // The sheet does not close anything itself; make ties closeAsked to the frame's reject.
    connect(m_close, &CapsButton::clicked, this, &FeedbackSheet::closeAsked);
    connect(m_send, &CapsButton::clicked, this, &FeedbackSheet::send);
    connect(&box, &FeedbackBox::changed, this, &FeedbackSheet::follow);
    // No changed has arrived yet, so this first call sets the email block's visibility and the
    // Send button's state.
    follow();
}

void FeedbackSheet::send()
{
    // The shortcuts arrive here whatever the button looks like, so the check cannot be left to the
    // button. press checks once more when it runs.
    if (m_box && m_box->canSend())
        m_tasks.start(FeedbackBox::press(m_box));
}

void FeedbackSheet::follow()
{
    if (!m_box)
        return;
    const FeedbackBox& box = *m_box;
    // The form changes its words itself only to clear them after a send.
    m_text->setText(box.text());
    m_email->setText(box.email());
    // Hidden, the block takes no room and assistive technology skips it.
    m_emailBlock->setVisible(!box.emailProven());
    m_outcome->setPhase(box.phase());
    m_send->setTitle(box.phase().kind == Kind::sending ? u"Sending"_s : u"Send"_s);
    // While sending, whyOff is empty although canSend is false: the button looks off without a
    // reason and its title says "Sending".
    m_send->setWhyOff(box.whyOff());
    m_send->setEnabledLook(box.canSend());
}

FeedbackKeeper::FeedbackKeeper(const ViewEnv& env, FeedbackPace& pace, Road road, RcloneKit::TaskOwner& tasks,
                               QObject* parent)
    : QObject(parent), m_env(env), m_pace(&pace), m_road(std::move(road)), m_tasks(tasks)
{}

// Deletes the current frame and those still waiting for deleteLater, since the event loop might
// get to them only after the form and the keeper are gone. Deleting an object directly also drops
// its pending deferred delete.
FeedbackKeeper::~FeedbackKeeper()
{
    m_closed.append(m_frame);
    for (const QPointer<SheetFrame>& frame : std::as_const(m_closed))
        if (frame) {
            // Cut first, so that nothing the frame emits while it goes can call back into a keeper
            // that is being destroyed.
            frame->disconnect(this);
            delete frame.data();
        }
}

void FeedbackKeeper::let(SheetFrame* frame)
{
    // Entries whose frame has since been deleted have turned null and are dropped here, so the
    // list does not grow with every closing. The new frame stays listed until then, for the
    // destructor to find.
    m_closed.removeAll(nullptr);
    m_closed.append(frame);
    frame->deleteLater();
}

FeedbackBox& FeedbackKeeper::open(const Opening& opening, QWidget* window)
{
    // With the same account the form is reused with its words, address and proven state, and the
    // opening's email and emailProven are not read. With another account, the old sheet is closed
    // before the form it shows is replaced.
    if (!m_box || m_box->account() != opening.account) {
        // The sheet of the form that goes goes with it.
        close();
        // Without a road, through(nullptr) gives an empty Send, so the form opens but reports that
        // feedback is not available.
        m_box = std::make_unique<FeedbackBox>(opening.account, opening.email, *m_pace,
                                              m_road ? m_road() : FeedbackBox::through(nullptr));
        m_box->setEmailProven(opening.emailProven);
    }
    // An open frame stays as it is, and the window passed in is not used.
    if (m_frame)
        return *m_box;
    SheetFrame* frame = FeedbackSheet::make(m_env, *m_box, m_tasks, window);
    m_frame = frame;
    connect(frame, &QDialog::finished, this, [this, frame] {
        // Passes over a frame that is no longer the current one.
        if (m_frame != frame)
            return;
        // Cleared before closed is emitted, so that a handler which calls open again gets a new
        // frame and not the one that is going.
        m_frame = nullptr;
        let(frame);
        emit closed();
    });
    // For a snapshot the frame is built but not shown. open returns at once, so the end of the
    // dialog is learned from finished.
    if (!m_env.isSnapshot)
        frame->open();
    return *m_box;
}

void FeedbackKeeper::close()
{
    if (!m_frame)
        return;
    SheetFrame* frame = m_frame;
    // Clearing m_frame and disconnecting come before frame->close, whose finished signal would
    // otherwise run the handler from open as well and emit closed twice. A frame that was never
    // shown may send no finished at all, which is why closed is emitted here.
    m_frame = nullptr;
    frame->disconnect(this);
    frame->close();
    let(frame);
    emit closed();
}

void FeedbackKeeper::forget()
{
    // The sheet goes before the form it shows. A send under way runs on with its own copy of the
    // words, and its outcome then changes nothing.
    close();
    m_box.reset();
}

FeedbackSheet* FeedbackKeeper::sheet() const
{
    // Null while no frame is open, even if the form is still kept.
    return m_frame ? m_frame->findChild<FeedbackSheet*>() : nullptr;
}

} // namespace Ferrow
