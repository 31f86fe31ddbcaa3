#include "Ferrow/Window/CornerPopover.h"

#include "Ferrow/Brand/AccountAvatar.h"
#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Corner/CornerModel.h"
#include "Ferrow/Diagnostics/FeedbackSheet.h"
#include "Ferrow/Diagnostics/LogSending.h"
#include "Ferrow/SettingsWindow/LogRows.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QBoxLayout>
#include <QPainter>

namespace Ferrow {

using namespace Qt::StringLiterals;

namespace {

constexpr int kPad = 18;
constexpr int kGap = 18;

QFont regular()
{
    return Fonts::face(Fonts::Face::latoRegular, 15);
}

QWidget* rowOf(QWidget* parent, int spacing, const QList<QWidget*>& items, bool stretchBeforeLast)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (stretchBeforeLast && i + 1 == items.size())
            layout->addStretch(1);
        items[i]->setParent(row);
        layout->addWidget(items[i], 0, Qt::AlignVCenter);
    }
    if (!stretchBeforeLast)
        layout->addStretch(1);
    return row;
}

} // namespace

CornerPopover::CornerPopover(const ViewEnv& env, CornerModel& corner, LogSending* log,
                             RcloneKit::TaskOwner& tasks, Options options, QWidget* parent)
    : QWidget(parent), m_env(env), m_corner(corner), m_log(log), m_tasks(tasks),
      m_options(std::move(options)), m_sentAt(m_options.sentAt)
{
    setObjectName(u"cornerPopover"_s);
    setFixedWidth(panelWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(kPad, kPad, kPad, kPad);
    m_column->setSpacing(kGap);

    if (m_options.feedback) {
        m_feedback = button(u"Feedback\u2026"_s, u"bubble.left"_s,
                            u"Tell us about Ferrow: feedback, a feature request or a problem."_s);
        connect(m_feedback, &CapsButton::clicked, this, [this] { m_options.feedback(); });
        // Feedback goes out the way the log does: without a sender it could not be sent.
        if (!canSend()) {
            m_feedback->setEnabledLook(false);
            m_feedback->setWhyOff(u"Feedback is not available in this build."_s);
        }
        m_column->addWidget(m_feedback, 0, Qt::AlignLeft);
    }

    m_send = button(u"Send log now"_s, u"paperplane"_s, u"Send the log now."_s);
    if (!canSend())
        m_send->setWhyOff(u"Log sending is not available in this build."_s);
    connect(m_send, &CapsButton::clicked, this, &CornerPopover::sendLog);
    // Takes the width the button leaves, on two lines when one is not enough.
    m_status = new BrandLabel(QString(), BrandLabel::Look{regular(), Palette::textSecondary(), 2, Cut::end,
                                                          Qt::AlignLeft | Qt::AlignVCenter, 0});
    m_status->setObjectName(u"sentStatus"_s);
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* sendRow = new QWidget(this);
    auto* sendLayout = new QHBoxLayout(sendRow);
    sendLayout->setContentsMargins(0, 0, 0, 0);
    sendLayout->setSpacing(kGap);
    m_send->setParent(sendRow);
    m_status->setParent(sendRow);
    sendLayout->addWidget(m_send, 0, Qt::AlignVCenter);
    sendLayout->addWidget(m_status, 1, Qt::AlignVCenter);
    m_column->addWidget(sendRow);

    m_out = new QWidget(this);
    auto* out = new QVBoxLayout(m_out);
    out->setContentsMargins(0, 0, 0, 0);
    out->setSpacing(kGap);
    out->addWidget(new Hairline(false, m_out));
    m_signOut = button(u"Sign out"_s, u"rectangle.portrait.and.arrow.right"_s,
                       u"Signs this computer out of your Google account in Ferrow. Uploads, the log and web "
                       u"access stay as they are."_s);
    m_signOut->setParent(m_out);
    connect(m_signOut, &CapsButton::clicked, this, [this] { m_corner.signOut(); });
    out->addWidget(m_signOut, 0, Qt::AlignLeft);
    m_column->addWidget(m_out);

    connect(&m_corner, &CornerModel::changed, this, &CornerPopover::follow);
    showStatus();
    follow();
}

CapsButton* CornerPopover::button(const QString& title, const QString& icon, const QString& help,
                                  bool emphasis)
{
    CapsButton::Look look{title, icon, emphasis};
    look.help = help;
    look.side = TipSide::below;
    auto* made = new CapsButton(m_env, look, this);
    made->setObjectName(title);
    return made;
}

void CornerPopover::follow()
{
    delete m_account;
    m_account = nullptr;
    m_signIn = nullptr;
    m_cancel = nullptr;
    m_name = nullptr;
    m_email = nullptr;
    m_problem = nullptr;

    const CornerModel::Phase& phase = m_corner.phase();
    QList<QWidget*> items;
    auto* account = new QWidget(this);
    if (phase.isSignedIn()) {
        const RcloneKit::CornerIdentity& identity = *phase.identity;
        auto* lines = new QWidget(account);
        auto* linesLayout = new QVBoxLayout(lines);
        linesLayout->setContentsMargins(0, 0, 0, 0);
        linesLayout->setSpacing(2);
        if (!identity.name.isEmpty()) {
            m_name = new BrandLabel(identity.name,
                                    BrandLabel::Look{Fonts::face(Fonts::Face::latoBold, 15), Palette::text(),
                                                     1, Cut::end, Qt::AlignLeft | Qt::AlignVCenter, 0},
                                    lines);
            linesLayout->addWidget(m_name);
        }
        m_email = new BrandLabel(identity.email,
                                 BrandLabel::Look{regular(), Palette::textSecondary(), 1, Cut::middle,
                                                  Qt::AlignLeft | Qt::AlignVCenter, 0},
                                 lines);
        m_email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        linesLayout->addWidget(m_email);
        auto* row = new QWidget(account);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        rowLayout->addWidget(new AccountAvatar(m_corner.avatar(), 48, row), 0, Qt::AlignVCenter);
        rowLayout->addWidget(lines, 1, Qt::AlignVCenter);
        items = {row};
    } else if (phase.kind == CornerModel::Phase::Kind::waiting) {
        auto* waiting = new BrandLabel(u"Waiting for the browser"_s,
                                       BrandLabel::Look{regular(), Palette::textSecondary(), 1, Cut::none,
                                                        Qt::AlignLeft | Qt::AlignVCenter, 0});
        m_cancel = button(u"Cancel"_s, u"xmark"_s, u"Stop waiting for the browser."_s);
        connect(m_cancel, &CapsButton::clicked, this, [this] {
            if (RcloneKit::GoogleLoopback* loopback = m_corner.loopback())
                loopback->cancel();
        });
        items = {rowOf(account, kGap, {waiting, m_cancel}, true)};
    } else if (m_corner.canSignIn() || m_env.isSnapshot) {
        m_signIn =
            button(u"Continue with Google"_s, u"person.badge.key"_s,
                   u"Opens Google in your browser. Come back here when it says you are signed in."_s, true);
        connect(m_signIn, &CapsButton::clicked, this, [this] { m_corner.signIn(); });
        auto* block = new QWidget(account);
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(10);
        m_signIn->setParent(block);
        blockLayout->addWidget(m_signIn, 0, Qt::AlignLeft);
        if (const std::optional<QString>& problem = m_corner.problem()) {
            // The outcome line of a feedback that was not sent: a warning sign and the sentence.
            auto* line = new FeedbackOutcomeLine(FeedbackBox::Phase::notSent(*problem), block);
            m_problem = line->label();
            m_problem->setObjectName(u"problem"_s);
            blockLayout->addWidget(line);
        }
        items = {block};
    }

    if (items.isEmpty()) {
        // Nothing to sign in with in this build: no account item and no line under it.
        delete account;
    } else {
        auto* layout = new QVBoxLayout(account);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(kGap);
        for (QWidget* item : items)
            layout->addWidget(item);
        layout->addWidget(new Hairline(false, account));
        m_account = account;
        m_column->insertWidget(0, m_account);
        // A layout shows a new child of a shown panel only later; the panel's size must fit it now.
        m_account->show();
    }
    m_out->setVisible(phase.isSignedIn());
    adjustSize();
    emit resized();
}

bool CornerPopover::canSend() const
{
    return m_env.isSnapshot || (m_log && m_log->uploader());
}

QString CornerPopover::statusText() const
{
    if (m_options.shownSent)
        return *m_options.shownSent;
    if (!canSend())
        return u"Not available in this build"_s;
    if (m_sendNote)
        return *m_sendNote;
    return u"Last sent "_s + LogRows::sentWords(m_sentAt);
}

std::optional<QDateTime> CornerPopover::lastSent() const
{
    const RcloneKit::LogUploader* uploader = m_log ? m_log->uploader() : nullptr;
    return uploader ? uploader->lastSentAt() : std::nullopt;
}

void CornerPopover::showStatus()
{
    m_status->setText(statusText());
    m_send->setEnabledLook(canSend() && !m_sending);
}

void CornerPopover::lookUpLastSent()
{
    if (m_env.isSnapshot)
        return;
    m_sentAt = lastSent();
    showStatus();
}

void CornerPopover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    lookUpLastSent();
}

void CornerPopover::sendLog()
{
    if (m_sending || !canSend())
        return;
    m_sending = true;
    showStatus();
    m_tasks.start(send());
}

QCoro::Task<void> CornerPopover::send()
{
    const QPointer<CornerPopover> self(this);
    const QPointer<LogSending> log = m_log;
    // A process that started no log sending has nothing that could send.
    QString words = u"Not sent"_s;
    if (log) {
        auto sending = log->sendNow();
        words = co_await std::move(sending);
    }
    if (!self)
        co_return;
    m_sendNote = words;
    m_sentAt = lastSent();
    m_sending = false;
    showStatus();
}

void CornerPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
}

} // namespace Ferrow
