/*
 * Pointer events on a control reach its tracker, which waits on the clock and then asks the centre
 * to open the tracker's id; the centre keeps the single open id and emits a signal when it
 * changes. Two things can stop a wait: the tracker's own token, cancelled when the pointer leaves,
 * and the centre's generation number, raised by every press, key or wheel turn. Trackers are owned
 * by their controls, and the centre holds plain pointers to them, so each one must sign itself off
 * when it dies.
 */
#include "Ferrow/Brand/HelpTipCenter.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

using namespace RcloneKit;

namespace Ferrow {

// Follows one control. It is that control's child and is destroyed with it, while the guarded
// pointer to the centre lets it outlive the centre.
class HelpTipCenter::Hover final : public QObject {
public:
    Hover(HelpTipCenter& center, QWidget& control, quint64 id, std::function<std::optional<TipText>()> text)
        : QObject(&control), m_center(&center), m_control(&control), m_id(id), m_text(std::move(text))
    {
        control.installEventFilter(this);
    }
    ~Hover() override
    {
        // Cancelling comes first so that a wait still under way cannot open a bubble for a control
        // that is going away.
        m_pending.cancel();
        if (m_center)
            m_center->forget(m_id);
    }

    std::optional<TipText> text() const { return m_text ? m_text() : std::nullopt; }
    QWidget* control() const { return m_control; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_control || !m_center)
            return false;
        switch (event->type()) {
        case QEvent::Enter:
            entered();
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            m_pending.cancel();
            m_center->close(m_id);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void entered()
    {
        // A second Enter replaces the earlier wait, so one tracker never has two waits that can
        // both open. The cancelled token stays cancelled, hence the new one below.
        m_pending.cancel();
        if (!text())
            return;
        m_pending = CancelToken();
        wait(QPointer<Hover>(this), m_pending, m_center->generation(), m_center->delayForNext());
    }

    // Static, with its arguments by value, because the tracker may be deleted while the coroutine
    // is suspended; after the wait it touches the tracker only once the guarded pointer has been
    // checked.
    static QCoro::Task<void> wait(QPointer<Hover> self, CancelToken token, quint64 generation,
                                  Clock::Duration delay)
    {
        if (delay > Clock::Duration::zero()) {
            const bool reached = co_await self->m_center->m_clock.sleepFor(delay, token);
            if (!self || !self->m_center || !reached)
                co_return;
        }
        // The generation was taken when the pointer entered. If it was 4 then and a key press made
        // it 5, the bubble stays closed even though the token was never cancelled.
        if (!token.isCancelled() && self->m_center->generation() == generation)
            self->m_center->open(self->m_id);
    }

    QPointer<HelpTipCenter> m_center;
    QPointer<QWidget> m_control;
    quint64 m_id;
    std::function<std::optional<TipText>()> m_text;
    CancelToken m_pending;
};

namespace {

class Dismissal final : public QObject {
public:
    Dismissal(HelpTipCenter& center, QObject* parent) : QObject(parent), m_center(center) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            m_center.closeAll();
            break;
        default:
            break;
        }
        return false;
    }

private:
    HelpTipCenter& m_center;
};

} // namespace

HelpTipCenter::HelpTipCenter(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

// The trackers belong to their controls and fall silent once the centre is gone.
HelpTipCenter::~HelpTipCenter() = default;

void HelpTipCenter::forget(quint64 id)
{
    // The tracker leaves the table before the signal goes out, so listeners asking for the current
    // control never get one that is being destroyed.
    m_hovers.remove(id);
    m_order.removeOne(id);
    if (m_current == id)
        close(id);
}

void HelpTipCenter::attach(QWidget& control, std::function<std::optional<TipText>()> text)
{
    const quint64 id = m_nextId++;
    m_hovers.insert(id, new Hover(*this, control, id, std::move(text)));
    m_order.append(id);
}

void HelpTipCenter::installDismissal(QApplication& app)
{
    if (m_dismissal)
        return;
    m_dismissal = true;
    // The filter is a child of the centre, which keeps its reference to the centre valid for as
    // long as it receives events.
    app.installEventFilter(new Dismissal(*this, this));
    connect(&app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            closeAll();
    });
}

HelpTipCenter::Clock::Duration HelpTipCenter::delayForNext() const
{
    if (m_current)
        return Clock::Duration::zero();
    // After a close at 10.00 s, entering at 10.30 s opens at once, while entering at 10.45 s waits
    // the full 0.5 s because the comparison is strict.
    if (m_lastClosed && m_clock.now() - *m_lastClosed < followWindow)
        return Clock::Duration::zero();
    return openWait;
}

void HelpTipCenter::open(quint64 id)
{
    // Must be worked out before the id is set: with a current id the delay is zero, and every
    // bubble would count as instant.
    m_instant = delayForNext() == Clock::Duration::zero();
    m_current = id;
    emit changed();
}

void HelpTipCenter::close(quint64 id)
{
    // A late Leave from a control whose bubble has already been replaced must not close the new
    // one.
    if (m_current != id)
        return;
    m_current.reset();
    m_lastClosed = m_clock.now();
    emit changed();
}

void HelpTipCenter::closeAll()
{
    // Raised even when no bubble is open, since a wait may be running that has to be called off.
    ++m_generation;
    if (!m_current)
        return;
    m_current.reset();
    m_lastClosed = m_clock.now();
    emit changed();
}

QWidget* HelpTipCenter::currentControl() const
{
    if (!m_current)
        return nullptr;
    const Hover* hover = m_hovers.value(*m_current);
    return hover ? hover->control() : nullptr;
}

std::optional<TipText> HelpTipCenter::currentTip() const
{
    if (!m_current)
        return std::nullopt;
    const Hover* hover = m_hovers.value(*m_current);
    return hover ? hover->text() : std::nullopt;
}

QList<QWidget*> HelpTipCenter::controlsIn(const QWidget& root) const
{
    QList<QWidget*> found;
    // Walks the list of ids rather than the hash, whose order is arbitrary, to keep the order of
    // attachment.
    for (const quint64 id : m_order)
        if (const Hover* hover = m_hovers.value(id);
            hover && hover->control() && (hover->control() == &root || root.isAncestorOf(hover->control())))
            found.append(hover->control());
    return found;
}

std::optional<TipText> HelpTipCenter::tipOf(const QWidget& control) const
{
    for (const Hover* hover : m_hovers)
        if (hover->control() == &control)
            return hover->text();
    return std::nullopt;
}

std::optional<quint64> HelpTipCenter::idOf(const QWidget& control) const
{
    for (auto it = m_hovers.cbegin(); it != m_hovers.cend(); ++it)
        if (it.value()->control() == &control)
            return it.key();
    return std::nullopt;
}

} // namespace Ferrow
