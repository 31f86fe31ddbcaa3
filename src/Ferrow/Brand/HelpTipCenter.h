#pragma once

#include "Ferrow/Brand/HelpTip.h"
#include "RcloneKit/Async/Clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QApplication;
class QWidget;

namespace Ferrow {

// Decides which control's bubble is open: at most one in the whole application. Resting on a control
// opens its bubble after 0.5 s; while a bubble is open, or within 0.45 s after one closed, the next
// opens at once; any press, key or scroll and the application losing focus close it, and a wait
// under way when that happens never opens. Waits run on the given clock. Main thread only.
class HelpTipCenter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpTipCenter)

public:
    using Clock = RcloneKit::ContinuousClock;
    static constexpr Clock::Duration openWait = std::chrono::milliseconds(500);
    static constexpr Clock::Duration followWindow = std::chrono::milliseconds(450);

    explicit HelpTipCenter(Clock& clock, QObject* parent = nullptr);
    ~HelpTipCenter() override;

    // Follows the pointer over `control`; `text` says what its bubble shows now (none: no tip, no
    // tracking). The tracking lives as long as the control.
    void attach(QWidget& control, std::function<std::optional<TipText>()> text);

    // Closes bubbles on presses, keys and wheel turns anywhere (never swallowing them) and when the
    // application loses focus. Once per application; later calls do nothing.
    void installDismissal(QApplication& app);

    Clock::Duration delayForNext() const;
    void open(quint64 id);
    void close(quint64 id);
    void closeAll();

    std::optional<quint64> current() const { return m_current; }
    bool instant() const { return m_instant; }
    quint64 generation() const { return m_generation; }

    // The control whose bubble is open and what it says.
    QWidget* currentControl() const;
    std::optional<TipText> currentTip() const;
    // The tracked controls inside `root`, in the order they were attached.
    QList<QWidget*> controlsIn(const QWidget& root) const;
    std::optional<TipText> tipOf(const QWidget& control) const;
    std::optional<quint64> idOf(const QWidget& control) const;

signals:
    void changed();

private:
    class Hover;
    friend class Hover;
    void forget(quint64 id);

    Clock& m_clock;
    std::optional<quint64> m_current;
    bool m_instant = false;
    std::optional<Clock::Instant> m_lastClosed;
    quint64 m_generation = 0;
    quint64 m_nextId = 1;
    QHash<quint64, Hover*> m_hovers;
    QList<quint64> m_order;
    bool m_dismissal = false;
};

} // namespace Ferrow
