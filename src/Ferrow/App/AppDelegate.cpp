#include "Ferrow/App/AppDelegate.h"

#include "RcloneKit/Journal/Journal.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

using RcloneKit::Journal;
using RcloneKit::JournalArea;
using RcloneKit::JournalValue;

namespace Ferrow {

std::atomic<bool> AppDelegate::isHandingOver{false};

AppDelegate::AppDelegate(Ask ask, QObject* parent) : QObject(parent), m_ask(std::move(ask))
{
    m_bound.setSingleShot(true);
    m_bound.setInterval(quitBound);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        Journal::warning(JournalArea::ui, QStringLiteral("quit_bound"),
                         {{QStringLiteral("ms"), JournalValue::integer(m_bound.interval())}});
        endNow();
    });
}

AppDelegate::~AppDelegate()
{
    m_tasks.drain();
}

void AppDelegate::setWindow(QWidget* window)
{
    m_window = window;
}

void AppDelegate::launchFinished(const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--after-update")) && m_window) {
        m_window->raise();
        m_window->activateWindow();
    }
}

AppDelegate::Reply AppDelegate::shouldTerminate()
{
    if (isHandingOver || !m_work)
        return Reply::now;
    const auto words = wordsNow();
    if (!words)
        return sayGoodbye();

    Journal::info(JournalArea::ui, QStringLiteral("quit_prompt"),
                  {{QStringLiteral("transfers"), JournalValue::integer(m_work->activeTransfers())},
                   {QStringLiteral("uploads"), JournalValue::integer(m_work->pendingUploads())}});
    m_answeredBySession = false;
    // The question says what a quit would stop at the moment it is answered, not when it opened.
    m_question = words;
    bool quit = false;
    {
        QObject following;
        if (m_follow)
            m_follow(&following, [this] { followQuestion(); });
        quit = askQuestion(*words) || m_answeredBySession;
    }
    m_question.reset();
    if (!quit) {
        Journal::info(JournalArea::ui, QStringLiteral("quit_prompt_answer"),
                      {{QStringLiteral("answer"), JournalValue::word(QStringLiteral("cancel"))}});
        return Reply::cancel;
    }
    Journal::info(
        JournalArea::ui, QStringLiteral("quit_prompt_answer"),
        {{QStringLiteral("answer"),
          JournalValue::word(m_answeredBySession ? QStringLiteral("session") : QStringLiteral("quit"))}});
    m_work->stopAllTransfers();
    m_tasks.start(stopThenReply(true));
    return Reply::later;
}

std::optional<QuitPrompt::Words> AppDelegate::wordsNow() const
{
    return QuitPrompt::words(m_work->activeTransfers(), m_work->pendingUploads(),
                             m_work->uploadsGoingOnAfterQuit());
}

void AppDelegate::followQuestion()
{
    if (!m_question || !m_work)
        return;
    const QuitPrompt::Words now = wordsNow().value_or(QuitPrompt::nothingLeft());
    if (now == *m_question)
        return;
    m_question = now;
    if (m_box) {
        m_box->setText(now.title);
        m_box->setInformativeText(now.detail);
    }
}

bool AppDelegate::askQuestion(const QuitPrompt::Words& words)
{
    if (m_ask)
        return m_ask(words);
    QMessageBox box(m_window);
    m_box = &box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Ferrow"));
    box.setText(words.title);
    box.setInformativeText(words.detail);
    QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(quit);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == quit;
}

AppDelegate::Reply AppDelegate::withoutAsking()
{
    if (isHandingOver || !m_work)
        return Reply::now;
    // An upload task may run with no job at the moment (waiting for quiet): it is stopped too.
    if (m_work->activeTransfers() <= 0 && m_work->pendingUploads() <= 0)
        return sayGoodbye();
    m_work->stopAllTransfers();
    m_tasks.start(stopThenReply(true));
    return Reply::later;
}

AppDelegate::Reply AppDelegate::sayGoodbye()
{
    if (!m_work->webControlOn())
        return Reply::now;
    m_tasks.start(stopThenReply(false));
    return Reply::later;
}

QCoro::Task<void> AppDelegate::stopThenReply(bool jobs)
{
    QPointer<AppDelegate> self(this);
    // Whatever goes wrong while stopping, the one reply still comes: a quit never hangs on it.
    try {
        if (jobs)
            co_await m_work->waitUntilIdle(jobWait);
        if (self && self->m_work)
            co_await self->m_work->stopWebControl();
    } catch (...) {
    }
    if (self)
        emit self->terminateReplied();
}

void AppDelegate::requestQuit()
{
    quit(true);
}

void AppDelegate::quitWithoutAsking(const QString& cause)
{
    Journal::info(
        JournalArea::ui, QStringLiteral("quit_unasked"),
        {{QStringLiteral("cause"), JournalValue::word(cause)},
         {QStringLiteral("transfers"), JournalValue::integer(m_work ? m_work->activeTransfers() : 0)}});
    quit(false);
}

void AppDelegate::quit(bool ask)
{
    switch (m_stage) {
    case Stage::approved:
        // Approved before, and something cancelled the end (a window that refused to close): end.
        endNow();
        return;
    case Stage::stopping:
        // Under way, and bound to end.
        return;
    case Stage::asking:
        // The session does not wait for an answer: its quit is the answer.
        if (!ask) {
            m_answeredBySession = true;
            if (m_box)
                m_box->reject();
        }
        return;
    case Stage::idle:
        break;
    }
    m_stage = Stage::asking;
    // Connected before asking: the stop may end, and reply, before the answer is back.
    const QMetaObject::Connection reply =
        connect(this, &AppDelegate::terminateReplied, this, &AppDelegate::endNow,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    switch (ask ? shouldTerminate() : withoutAsking()) {
    case Reply::now:
        disconnect(reply);
        endNow();
        return;
    case Reply::cancel:
        disconnect(reply);
        m_stage = Stage::idle;
        return;
    case Reply::later:
        m_stage = Stage::stopping;
        m_bound.start();
        return;
    }
}

void AppDelegate::endNow()
{
    m_stage = Stage::approved;
    m_bound.stop();
    // quit() closes the windows first, and a window may still refuse; exit() ends the event loops
    // whatever they say.
    QCoreApplication::quit();
    QCoreApplication::exit(0);
}

void AppDelegate::followSession(QCoreApplication& application)
{
    application.installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance() || quitApproved())
        return QObject::eventFilter(watched, event);
    // Held back until the road has stopped what runs; the road's own quit follows.
    quitWithoutAsking(QStringLiteral("session"));
    return true;
}

void AppDelegate::willTerminate()
{
    Journal::endRun(QStringLiteral("quit"));
}

} // namespace Ferrow
