#pragma once

#include "Ferrow/Brand/BrandControl.h"

#include <QDateTime>
#include <QWidget>
#include <optional>

namespace Ferrow {

class AppModel;
class UpdateCorner;

// The words and figures of the top bar's readouts, as pure functions.
namespace ReadoutText {
// "999 B/s", "1.0 KB/s", "12.4 MB/s": the speed cut to whole bytes per second.
QString speed(double bytesPerSecond);
// "1,234".
QString problems(int count);
// "1,234 problems", for assistive technology.
QString problemsSpoken(int count);
// "Status", or "Status 3" while anything is queued, running or waiting to upload.
QString status(int active);
// The whole seconds until the next scheduled upload starts, rounded up, 0 once its time has passed;
// none without one.
std::optional<qint64> startsIn(const std::optional<QDateTime>& start, const QDateTime& now);
// "Starts in 0:04:59".
QString countdown(qint64 seconds);
} // namespace ReadoutText

// One readout: a symbol and a monospaced text with its tip, never compressed.
class ReadoutItem final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReadoutItem)

public:
    ReadoutItem(const ViewEnv& env, QString symbol, QColor symbolColor, QColor textColor, QString tip,
                QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_symbolColor;
    QColor m_textColor;
    QString m_text;
    // The top bar asks several times for each text (its fit, its layout): measured once per text.
    mutable std::optional<QSize> m_size;
};

// The problem count in the flag colour; a click opens the status panel, where the problems are told.
class ProblemsButton final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProblemsButton)

public:
    ProblemsButton(const ViewEnv& env, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    std::optional<TipText> tip() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Set at once, so that the hidden button has its name too.
    int m_count = -1;
};

// The right-hand group of the top bar: the speed of everything moving, the note that rclone is being
// updated, the update corner, the countdown to the next scheduled upload and the problem count. When the
// bar is narrow the less important items give way: first the note, then the speed, then the countdown;
// the update corner and the problems always stay.
class Readouts final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Readouts)

public:
    Readouts(const ViewEnv& env, AppModel& app, QWidget* parent = nullptr);

    // What is read now; the window hands the queue's figures in, and the seconds until the next
    // scheduled upload starts.
    void setFigures(double speed, int problems, std::optional<qint64> startsIn = std::nullopt);
    bool showsSpeed() const;
    bool showsCountdown() const;
    // "Updating rclone" while the own copy is downloaded, proved or installed.
    bool showsRcloneNote() const;
    ReadoutItem* rcloneNote() const { return m_note; }
    ReadoutItem* speedItem() const { return m_speed; }
    ReadoutItem* countdownItem() const { return m_countdown; }
    // What Ferrow's own update needs; none when the launch made no self-update.
    UpdateCorner* updateCorner() const { return m_corner; }
    ProblemsButton* problemsButton() const { return m_problems; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // `cornerLeast`: the update's note at its least.
    int rowWidth(bool withSpeed, bool withNote, bool withCountdown, bool cornerLeast = false) const;
    int rowHeight() const;
    bool isUpdating() const;
    void place();

    AppModel& m_app;
    ReadoutItem* m_speed = nullptr;
    ReadoutItem* m_countdown = nullptr;
    ReadoutItem* m_note = nullptr;
    bool m_updating = false;
    ProblemsButton* m_problems = nullptr;
    UpdateCorner* m_corner = nullptr;
    double m_speedValue = 0;
    int m_problemCount = 0;
    std::optional<qint64> m_startsIn;
    // The hints the top bar's layout last heard of: figures of another width only ask it again.
    QSize m_toldHint;
    QSize m_toldMinimum;
};

} // namespace Ferrow
