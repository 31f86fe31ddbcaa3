#pragma once

#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Brand/ShareGlide.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Remotes/Remote.h"

#include <QColor>
#include <QWidget>
#include <optional>

namespace Ferrow {

// The state of a remote's lamp; rows choose problem before moving.
enum class LampState { dark, moving, problem };

// The amber activity light: 14 × 8 with corners of 2.
class LED final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LED)

public:
    explicit LED(QWidget* parent = nullptr);
    static constexpr QSize kSize{14, 8};
    QSize sizeHint() const override { return kSize; }
    // Draws the light at `rect`'s centre, at `opacity`.
    static void paint(QPainter& painter, const QRectF& rect, qreal opacity = 1);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A remote's lamp: the LED while it moves, the flag triangle after a problem, nothing when dark. With
// a socket it sits in a dark well, 3 points around its 14-point square, that lights while the lamp is on.
class RemoteLamp final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteLamp)

public:
    RemoteLamp(const ViewEnv& env, LampState state, bool socket, QWidget* parent = nullptr);
    static constexpr int kSide = 14;
    static constexpr int kSocket = 3;

    LampState state() const { return m_state; }
    void setState(LampState state);
    bool socket() const { return m_socket; }
    // Opacities of the two layers now (they cross-fade over 0.14 s).
    qreal ledOpacity() const { return m_led.value(); }
    qreal triangleOpacity() const { return m_triangle.value(); }
    // The lamp's square inside the widget, which has room for the socket around it.
    QRectF lampRect() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LampState m_state;
    bool m_socket;
    Tween m_led;
    Tween m_triangle;
    Tween m_well;
};

// A service logo in a 32-point dark bezel, or the symbol of its type when it has no logo.
class LogoBezel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogoBezel)

public:
    LogoBezel(const ViewEnv& env, const RcloneKit::Remote& remote, std::optional<QString> provider,
              std::optional<QString> vendor, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The small engraved caption: upper case, "Lato-Bold" 13 tracked 1.82, one line; it cuts rather than wraps.
class PlateText final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlateText)

public:
    PlateText(const QString& text, QColor color, QWidget* parent = nullptr);
    static QFont font();
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
};

// The capsule level of a meter with optional quarter marks under it. A bar that shows anything is
// never shorter than it is high, so the smallest fill is a round dot. The bar is as wide as its look
// asks where its row has that room, and narrows to the room it is given (down to four times its
// height), so it never reaches past its box.
class LevelBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LevelBar)

public:
    struct Look {
        double fraction = 0;
        bool over = false;
        bool moving = false;
        qreal width = 262;
        qreal height = 8;
        bool marks = true;
        QColor track;
        qreal ring = 0;
    };
    LevelBar(const ViewEnv& env, Look look, QWidget* parent = nullptr);
    void setLook(const Look& look);
    const Look& look() const { return m_look; }

    // The look as drawn at the width the bar was given.
    Look shown() const;

    // The share of the inner width the fill takes, and its colour.
    static double share(const Look& look);
    // The share the round dot takes: the inner height over the inner width.
    static double dotShare(const Look& look);
    static QColor fillColour(const Look& look);
    // The fill's rectangle at a share, in the bar's coordinates.
    static QRectF fillRect(const Look& look, double share);
    // Left edges of the four marks.
    static QList<qreal> markXs(qreal width);
    // The share drawn now (it moves linearly over 0.5 s).
    double shownShare() const { return m_glide.shown(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void takeLookSize();

    ViewEnv m_env;
    Look m_look;
    ShareGlide m_glide;
};

} // namespace Ferrow
