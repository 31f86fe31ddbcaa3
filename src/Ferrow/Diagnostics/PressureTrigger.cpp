#include "Ferrow/Diagnostics/PressureTrigger.h"

#include <QFile>
#include <QSocketNotifier>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace Ferrow {

namespace {

// Some task stalled 100 ms within 2 s (in microseconds): a window the kernel lets any process watch,
// which takes multiples of two seconds.
constexpr char kTrigger[] = "some 100000 2000000";
constexpr long kProcMagic = 0x9fa0;

} // namespace

std::unique_ptr<PressureTrigger> PressureTrigger::open(const QString& file, std::function<void()> told)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Only the kernel's own file makes a trigger of what is written; a plain file would take it and
    // never tell.
    struct statfs where {};
    if (::fstatfs(fd, &where) != 0 || where.f_type != kProcMagic ||
        ::write(fd, kTrigger, sizeof kTrigger) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<PressureTrigger>(new PressureTrigger(fd, std::move(told)));
}

PressureTrigger::PressureTrigger(int fd, std::function<void()> told)
    : m_fd(fd), m_told(std::move(told)), m_notifier(new QSocketNotifier(fd, QSocketNotifier::Exception, this))
{
    // The kernel clears the event as the poll sees it, so each stall is told once.
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (m_told)
            m_told();
    });
}

PressureTrigger::~PressureTrigger()
{
    m_notifier->setEnabled(false);
    ::close(m_fd);
}

} // namespace Ferrow
