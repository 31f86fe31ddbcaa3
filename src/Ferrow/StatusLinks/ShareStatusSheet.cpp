/*
 * Builds the sheet in which the status links of one upload are made, copied and cancelled.
 * ShareStatusSheet::make puts the sheet in a dialog frame and ties its end to the upload and the
 * link model. Whenever either of them changes, follow reads the model again, and placeRows
 * rebuilds the ShareLinkRow widgets if what they show has changed. Making and copying run as
 * coroutines owned by the model; they reach the sheet through a QPointer, since it may be gone
 * when they resume.
 */
#include "Ferrow/StatusLinks/ShareStatusSheet.h"

#include "Ferrow/Brand/BrandField.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "Ferrow/Uploads/UploadTask.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;
using RcloneKit::StatusLinkState;
using RcloneKit::StoredStatusLink;

namespace Ferrow {

namespace {

QFont brand15()
{
    return Fonts::face(Fonts::Face::latoRegular, 15);
}

// Without a tip center in env the widget simply gets no tip.
void tipBelow(const ViewEnv& env, QWidget& widget, std::function<QString()> text)
{
    if (!env.tips)
        return;
    env.tips->attach(widget, [text = std::move(text)]() -> std::optional<TipText> {
        return TipText{text(), std::nullopt, TipSide::below};
    });
}

CapsButton::Look buttonLook(QString title, QString icon, QString help)
{
    CapsButton::Look look{std::move(title), std::move(icon)};
    look.help = std::move(help);
    look.side = TipSide::above;
    return look;
}

class ProblemGlyph final : public QWidget {
public:
    explicit ProblemGlyph(QWidget* parent) : QWidget(parent)
    {
        // The size given to Glyph::frame and the one painted below must stay the same, or the sign
        // no longer fits its widget.
        setFixedSize(Glyph::frame(15).toSize());
        setAccessibleName(u"Problem"_s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Glyph::paint(painter, QRectF(rect()).center(), u"exclamationmark.triangle.fill"_s, 15,
                     Palette::flag());
    }
};

// Which link a row shows, and how: a list made again only when one of these changes.
bool sameRows(const QList<StoredStatusLink>& a, const QList<StoredStatusLink>& b)
{
    // The sizes are compared first because the loop reads b at a's indices. Any further field a
    // row comes to show must join the comparison below, or a change to it alone would leave the
    // old row standing.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].state != b[i].state)
            return false;
    return true;
}

// The parameters are taken by value because a coroutine keeps its own copies of them across its
// waits; references could dangle by the time it resumes.
QCoro::Task<void> makeFor(QPointer<ShareStatusSheet> sheet, QPointer<StatusLinkModel> links,
                          QPointer<UploadTask> task, QString name)
{
    if (!links || !task)
        co_return;
    auto making = links->create(*task, name);
    const bool made = co_await std::move(making);
    // The sheet may have closed while the link was being made. Only a success empties the name;
    // after a failure it stays for another try.
    if (made && sheet)
        sheet->setName({});
}

} // namespace

namespace ShareWords {

QString title(const StoredStatusLink& link, int number)
{
    if (!link.name.isEmpty())
        return link.name;
    return u"Link "_s + QString::number(number);
}

QString state(StatusLinkState state)
{
    switch (state) {
    case StatusLinkState::live:
        return u"Live"_s;
    case StatusLinkState::cancelPending:
        // ShareLinkRow measures this same text for the width of its state column; change both
        // together.
        return u"Cancel pending"_s;
    case StatusLinkState::ended:
        return u"Ended"_s;
    }
    // Reached only by a value outside the three states. With no default in the switch, a compiler
    // can warn when a state is added and not handled.
    return {};
}

} // namespace ShareWords

// --- ShareLinkRow

ShareLinkRow::ShareLinkRow(const ViewEnv& env, const StoredStatusLink& link, int number, QWidget* parent)
    : QWidget(parent), m_link(link)
{
    setObjectName(u"shareLinkRow"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Hairline(false, this));

    auto* line = new QWidget(this);
    line->setMinimumHeight(44);
    auto* cells = new QHBoxLayout(line);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(18);

    const QString title = ShareWords::title(link, number);
    m_title = new BrandLabel(
        title, {brand15(), Palette::text(), 1, Cut::end, Qt::AlignLeft | Qt::AlignVCenter, 0}, line);
    // The Ignored policy gives the title whatever width is left, so a long name is cut at its end
    // instead of pushing the buttons out; the tip gives it in full.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tipBelow(env, *m_title, [title] { return title; });
    cells->addWidget(m_title, 1);

    // The column keeps the width of its longest word, so Copy and Cancel stand still as states change.
    const bool live = link.isLive();
    m_state = new BrandLabel(ShareWords::state(link.state),
                             {brand15(), live ? Palette::text() : Palette::textSecondary(), 1, Cut::none,
                              Qt::AlignLeft | Qt::AlignVCenter, 0},
                             line);
    m_state->setFixedWidth(int(std::ceil(BrandText::measure(u"Cancel pending"_s, brand15()).width())));
    tipBelow(env, *m_state, [] {
        return u"Live: the link works. Cancel pending: it stops once this computer reaches the service. "
               u"Ended: it no longer works."_s;
    });
    cells->addWidget(m_state);

    CapsButton::Look copy =
        buttonLook(u"Copy"_s, u"doc.on.doc"_s, u"Put the link on the clipboard, to paste into a message."_s);
    copy.enabled = live;
    copy.whyOff = u"Only a live link can be copied."_s;
    m_copy = new CapsButton(env, copy, line);
    m_copy->setObjectName(u"copyLink"_s);
    CapsButton::Look copiedLook = copy;
    copiedLook.title = u"Copied"_s;
    // This second button is never shown and serves only to measure "Copied". The real one gets the
    // larger of the two widths, so setCopied can swap the words without moving Cancel.
    CapsButton widest(env, copiedLook);
    m_copy->setMinimumWidth(std::max(widest.sizeHint().width(), m_copy->sizeHint().width()));
    connect(m_copy, &CapsButton::clicked, this, &ShareLinkRow::copyPressed);
    cells->addWidget(m_copy);

    CapsButton::Look cancel =
        buttonLook(u"Cancel"_s, u"xmark"_s, u"Stop the link now. Whoever has it sees nothing more."_s);
    cancel.enabled = live;
    cancel.whyOff = u"This link is stopped already."_s;
    m_cancel = new CapsButton(env, cancel, line);
    m_cancel->setObjectName(u"cancelLink"_s);
    connect(m_cancel, &CapsButton::clicked, this, &ShareLinkRow::cancelPressed);
    cells->addWidget(m_cancel);

    column->addWidget(line);
}

void ShareLinkRow::setCopied(bool copied)
{
    m_copy->setTitle(copied ? u"Copied"_s : u"Copy"_s);
    m_copy->setIcon(copied ? u"checkmark"_s : u"doc.on.doc"_s);
}

// --- ShareStatusSheet

SheetFrame* ShareStatusSheet::make(const ViewEnv& env, UploadTask& task, StatusLinkModel& links,
                                   QWidget* window, std::function<void()> closed)
{
    // The sheet needs a way to close a frame that is built only afterwards, from the sheet itself.
    // The shared holder stays empty until then; as a QPointer it is null again once the frame is
    // gone, and the callback then does nothing.
    auto holder = std::make_shared<QPointer<SheetFrame>>();
    auto* sheet = new ShareStatusSheet(env, task, links, [holder] {
        if (*holder)
            (*holder)->reject();
    });
    auto* frame = new SheetFrame(env, {u"Share status"_s, u"square.and.arrow.up"_s, std::nullopt, kWidth},
                                 sheet, window);
    *holder = frame;
    frame->setObjectName(u"shareStatusSheet"_s);
    // With this set, rejecting the dialog also deletes it, so a caller must not count on the
    // returned pointer after that.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    // Escape rejects the dialog, as Done does.
    connect(frame, &QDialog::finished, frame, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    // The sheet has nothing to show without its upload or its model, so the end of either closes
    // it. As frame is the receiver, these connections end with it.
    connect(&task, &QObject::destroyed, frame, &QDialog::reject);
    connect(&links, &QObject::destroyed, frame, &QDialog::reject);
    return frame;
}

ShareStatusSheet::ShareStatusSheet(const ViewEnv& env, UploadTask& task, StatusLinkModel& links,
                                   std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_env(env), m_task(&task), m_links(&links), m_close(std::move(close))
{
    setObjectName(u"shareStatus"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);

    // The name is read once; follow does not renew it.
    const QString upload = task.spec().name;
    m_upload = new BrandLabel(
        upload, {brand15(), Palette::textSecondary(), 1, Cut::middle, Qt::AlignLeft | Qt::AlignVCenter, 0},
        this);
    m_upload->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    tipBelow(env, *m_upload, [upload] { return upload; });
    m_column->addWidget(m_upload);

    auto* make = new QWidget(this);
    auto* makeRow = new QHBoxLayout(make);
    makeRow->setContentsMargins(0, 0, 0, 0);
    makeRow->setSpacing(18);
    BrandField::Look field{u"Name"_s};
    field.autofocus = true;
    field.help = u"Who the link is for, so you can tell the links apart. It stays on this computer."_s;
    m_field = new BrandField(env, field, {}, make);
    m_field->setObjectName(u"linkName"_s);
    connect(m_field, &BrandField::textEdited, this, &ShareStatusSheet::setName);
    connect(m_field, &BrandField::submitted, this, &ShareStatusSheet::makeLink);
    makeRow->addWidget(m_field, 1, Qt::AlignVCenter);
    CapsButton::Look create = buttonLook(
        u"Create link"_s, u"link"_s,
        u"Make a new link. It shows this upload's progress, never a file's name, and stops 24 hours "
        u"after it ends."_s);
    create.emphasis = true;
    m_create = new CapsButton(env, create, make);
    m_create->setObjectName(u"createLink"_s);
    connect(m_create, &CapsButton::clicked, this, &ShareStatusSheet::makeLink);
    makeRow->addWidget(m_create, 0, Qt::AlignVCenter);
    m_column->addWidget(make);

    m_problemRow = new QWidget(this);
    auto* problemLine = new QHBoxLayout(m_problemRow);
    problemLine->setContentsMargins(0, 0, 0, 0);
    problemLine->setSpacing(8);
    // The sign stands beside the first line of the sentence, however many lines it takes.
    problemLine->addWidget(new ProblemGlyph(m_problemRow), 0, Qt::AlignTop);
    m_problem = new BrandLabel(
        {}, {brand15(), Palette::text(), 12, Cut::end, Qt::AlignLeft | Qt::AlignTop, 0}, m_problemRow);
    problemLine->addWidget(m_problem, 1, Qt::AlignTop);
    m_problemRow->hide();
    m_column->addWidget(m_problemRow);

    m_list = new QWidget(this);
    m_list->setObjectName(u"shareLinks"_s);
    auto* listColumn = new QVBoxLayout(m_list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_column->addWidget(m_list);

    CapsButton::Look done =
        buttonLook(u"Done"_s, u"checkmark"_s, u"Close this panel. The links keep working."_s);
    // The key is only named in the tip; the dialog itself answers Escape.
    done.keys = tipKeys(QKeySequence(Qt::Key_Escape));
    m_done = new CapsButton(env, done, this);
    m_done->setObjectName(u"done"_s);
    connect(m_done, &CapsButton::clicked, this, &ShareStatusSheet::close);
    auto* bottom = new QWidget(this);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(0, 0, 0, 0);
    bottomRow->addStretch(1);
    bottomRow->addWidget(m_done);
    m_column->addWidget(bottom);

    connect(&links, &StatusLinkModel::changed, this, &ShareStatusSheet::follow);
    connect(&task, &UploadTask::changed, this, &ShareStatusSheet::follow);
    // follow touches the create button, the problem row and the list, so it comes after they are
    // all built. This first call fills the sheet without waiting for a signal.
    follow();
}

void ShareStatusSheet::setName(const QString& name)
{
    const QString kept = name.size() > kNameLength ? name.left(kNameLength) : name;
    m_name = kept;
    // The field is written only when its text differs, so typing within the limit does not rewrite
    // it. A text of 61 characters is cut to 60 and put back; the empty name that makeFor sends
    // clears the field.
    if (m_field->text() != kept)
        m_field->setText(kept);
}

void ShareStatusSheet::makeLink()
{
    // Return in the field leads here even while the button looks off, so the conditions are
    // checked again. A second press while a link is being made does nothing.
    if (!m_links || !m_task || m_links->whyCreateIsOff(*m_task) || m_links->creating())
        return;
    m_links->own(makeFor(this, m_links, m_task, m_name));
}

void ShareStatusSheet::copyLink(const StoredStatusLink& link)
{
    if (!m_links)
        return;
    // The lambda captures nothing and gets all it needs as parameters. A coroutine's captures live
    // in the lambda object, which is gone when copyLink returns, while its parameters are copied
    // into the coroutine and last through the waits.
    const auto copy = [](QPointer<ShareStatusSheet> sheet, QPointer<StatusLinkModel> links,
                         StoredStatusLink which) -> QCoro::Task<void> {
        auto copying = links->copy(which);
        const bool copied = co_await std::move(copying);
        if (!copied || !sheet || !links)
            co_return;
        sheet->setCopied(which.id);
        // The model's clock outlives this wait: the model ends its work before its clocks go.
        std::shared_ptr<RcloneKit::ContinuousClock> clock = links->steadyClock();
        RcloneKit::CancelToken token = links->token();
        auto waiting = clock->sleepFor(kCopiedFor, token);
        co_await std::move(waiting);
        // Another link may have been copied meanwhile. With link A copied at 0 s and link B at 1
        // s, A's wait ends at 1.5 s, finds B's id and leaves it; B's own wait clears it at 2.5 s.
        if (sheet && sheet->copied() == which.id)
            sheet->setCopied(std::nullopt);
    };
    m_links->own(copy(this, m_links, link));
}

// The row is not touched here; its new state comes back through follow.
void ShareStatusSheet::cancelLink(const StoredStatusLink& link)
{
    if (m_links)
        m_links->cancel({link.id}, u"button"_s);
}

// The id is kept as well as passed on, because placeRows needs it for rows built later. With
// nullopt no id matches, and every button says "Copy" again.
void ShareStatusSheet::setCopied(std::optional<QString> id)
{
    m_copied = std::move(id);
    for (ShareLinkRow* row : std::as_const(m_rows))
        row->setCopied(m_copied == row->link().id);
}

void ShareStatusSheet::close()
{
    if (m_close)
        m_close();
}

void ShareStatusSheet::follow()
{
    if (!m_links || !m_task)
        return;
    const std::optional<QString> why = m_links->whyCreateIsOff(*m_task);
    m_create->setWhyOff(why);
    // The button is also off while a link is being made, even when there is no reason to give.
    m_create->setEnabledLook(!why && !m_links->creating());

    const std::optional<StatusLinkModel::CreateProblem> problem = m_links->problem(m_task->id());
    if (problem)
        m_problem->setText(StatusLinkModel::sentence(*problem));
    // Without a problem the last sentence stays in the label, hidden with its row.
    m_problemRow->setVisible(problem.has_value());

    placeRows(m_links->links(m_task->id()));
}

void ShareStatusSheet::placeRows(const QList<StoredStatusLink>& links)
{
    // m_shown starts empty, so without m_placed an upload with no links would count as already
    // shown, and the empty list would not be hidden below.
    if (m_placed && sameRows(links, m_shown))
        return;
    m_placed = true;
    m_shown = links;
    QLayout* listColumn = m_list->layout();
    // The rows go before the scroll area. In a scrolled list they are its descendants, so deleting
    // it first would destroy them and leave m_rows with dangling pointers to delete again.
    qDeleteAll(m_rows);
    m_rows.clear();
    if (m_scroll) {
        delete m_scroll;
        m_scroll = nullptr;
    }

    QWidget* holder = m_list;
    QVBoxLayout* stack = qobject_cast<QVBoxLayout*>(listColumn);
    // Up to six links go straight into m_list's own layout; a seventh moves all of them into the
    // scrolling holder.
    if (links.size() > kStackedLinks) {
        m_scroll = new QScrollArea(m_list);
        m_scroll->setObjectName(u"shareLinkScroll"_s);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_scroll->setFixedHeight(kListHeight);
        m_scroll->viewport()->setAutoFillBackground(false);
        // It needs no parent here, as setWidget makes it the scroll area's child. Its layout is
        // set before that call, as QScrollArea requires.
        holder = new QWidget;
        holder->setObjectName(u"shareLinkList"_s);
        holder->setAutoFillBackground(false);
        stack = new QVBoxLayout(holder);
        stack->setContentsMargins(0, 0, 10, 0);
        stack->setSpacing(0);
        m_scroll->setWidget(holder);
        listColumn->addWidget(m_scroll);
    }
    int number = 0;
    for (const StoredStatusLink& link : links) {
        // The number is the place in the whole list, named links included: if the first link has a
        // name and the second has none, the second is "Link 2".
        auto* row = new ShareLinkRow(m_env, link, ++number, holder);
        row->setCopied(m_copied == link.id);
        connect(row, &ShareLinkRow::copyPressed, this, [this, row] { copyLink(row->link()); });
        connect(row, &ShareLinkRow::cancelPressed, this, [this, row] { cancelLink(row->link()); });
        stack->addWidget(row);
        m_rows.append(row);
    }
    if (m_scroll)
        stack->addStretch(1);
    m_list->setVisible(!links.isEmpty());
}

} // namespace Ferrow
