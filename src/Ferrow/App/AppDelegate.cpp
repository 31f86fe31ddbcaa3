#include "Ferrow/App/AppDelegate.h"

#include "RcloneKit/Journal/Journal.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

using RcloneKit::Journal;
using RcloneKit::JournalArea;
using RcloneKit::JournalValue;

namespace Ferrow {

std::atomic<bool> AppDelegate::isHandingOver{false};

namespace {

bool askWithMessageBox(QWidget* window, const QuitPrompt::Words& words)
{
    QMessageBox box(window);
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

} // namespace

AppDelegate::AppDelegate(Ask ask, QObject* parent) : QObject(parent), m_ask(std::move(ask)) {}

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
    const auto words = QuitPrompt::words(m_work->activeTransfers(), m_work->pendingUploads());
    if (!words)
        return sayGoodbye();

    Journal::info(JournalArea::ui, QStringLiteral("quit_prompt"),
                  {{QStringLiteral("transfers"), JournalValue::integer(m_work->activeTransfers())},
                   {QStringLiteral("uploads"), JournalValue::integer(m_work->pendingUploads())}});
    const bool quit = m_ask ? m_ask(*words) : askWithMessageBox(m_window, *words);
    if (!quit) {
        Journal::info(JournalArea::ui, QStringLiteral("quit_prompt_answer"),
                      {{QStringLiteral("answer"), JournalValue::word(QStringLiteral("cancel"))}});
        return Reply::cancel;
    }
    Journal::info(JournalArea::ui, QStringLiteral("quit_prompt_answer"),
                  {{QStringLiteral("answer"), JournalValue::word(QStringLiteral("quit"))}});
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
    if (m_quitting)
        return;
    m_quitting = true;
    // Connected before asking: the stop may end, and reply, before shouldTerminate returns.
    const QMetaObject::Connection reply =
        connect(this, &AppDelegate::terminateReplied, qApp, &QCoreApplication::quit,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    switch (shouldTerminate()) {
    case Reply::now:
        disconnect(reply);
        QCoreApplication::quit();
        return;
    case Reply::cancel:
        disconnect(reply);
        m_quitting = false;
        return;
    case Reply::later:
        return;
    }
}

void AppDelegate::willTerminate()
{
    Journal::endRun(QStringLiteral("quit"));
}

} // namespace Ferrow
