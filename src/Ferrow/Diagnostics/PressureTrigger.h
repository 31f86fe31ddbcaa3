#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace Ferrow {

// The kernel's word that tasks are waiting for memory: a pressure trigger on the stall figures' file
// (some task stalled 100 ms within 2 s, below the least level the monitor writes), told on the thread
// that made it. Without it the figures must be read on a clock to notice a rise.
class PressureTrigger final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PressureTrigger)

public:
    // None when the kernel makes no trigger on `file` (no pressure figures, or too old a kernel).
    static std::unique_ptr<PressureTrigger> open(const QString& file, std::function<void()> told);
    ~PressureTrigger() override;

private:
    PressureTrigger(int fd, std::function<void()> told);

    int m_fd;
    std::function<void()> m_told;
    QSocketNotifier* m_notifier;
};

} // namespace Ferrow
