/*
 * Collects Qt's messages in one list shared by the whole process while a guard lives. The
 * constructor installs the handler and empties the list; the destructor reinstalls the handler
 * that was there before.
 */
#include "support/QtMessageGuard.h"

#include <gtest/gtest.h>
#include <mutex>

namespace FerrowTest {

namespace {
std::mutex g_mutex;
QStringList g_messages;

void handler(QtMsgType, const QMessageLogContext&, const QString& text)
{
    {
        std::lock_guard lock(g_mutex);
        g_messages.append(text);
    }
    // Checked after the lock is released, so a Qt message sent while the failure is reported can
    // enter the handler again without deadlock.
    if (text.contains(QLatin1String("Destroyed while process")))
        ADD_FAILURE() << "a child process outlived its owner: " << text.toStdString();
}
} // namespace

QtMessageGuard::QtMessageGuard() : m_previous(qInstallMessageHandler(handler))
{
    std::lock_guard lock(g_mutex);
    g_messages.clear();
}

QtMessageGuard::~QtMessageGuard()
{
    qInstallMessageHandler(m_previous);
}

QStringList QtMessageGuard::messages() const
{
    std::lock_guard lock(g_mutex);
    return g_messages;
}

} // namespace FerrowTest
