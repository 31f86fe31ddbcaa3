#pragma once

#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Brand/BrandText.h"

#include <QColor>
#include <optional>

class QPainter;
class QRectF;

namespace Ferrow {

// Fills a rounded rectangle; a clear colour paints nothing.
void roundedFill(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

// The main button: a capitalised title with an optional symbol, plain (a fill only under the pointer)
// or filled grey or green. Never cut: a long title makes it wider. Off, it dims and its tip says why.
class CapsButton final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CapsButton)

public:
    enum class Tone { grey, green };
    struct Look {
        QString title;
        std::optional<QString> icon;
        bool emphasis = false;
        Tone tone = Tone::grey;
        bool enabled = true;
        std::optional<QString> help;
        std::optional<QString> whyOff;
        std::optional<QString> keys;
        TipSide side = TipSide::below;
        // Only the icon is drawn, where a row is short of room; the title stays its name.
        bool iconOnly = false;
    };

    CapsButton(const ViewEnv& env, Look look, QWidget* parent = nullptr);

    const Look& look() const { return m_look; }
    void setTitle(const QString& title);
    void setIcon(const std::optional<QString>& icon);
    void setEnabledLook(bool enabled);
    // Why the button is off, when the reason changes while it shows.
    void setWhyOff(std::optional<QString> whyOff) { m_look.whyOff = std::move(whyOff); }
    // What the button does, when that depends on the state it is shown in.
    void setHelp(std::optional<QString> help) { m_look.help = std::move(help); }
    // The filled look that marks the answer a row suggests.
    void setEmphasis(bool emphasis);
    void setIconOnly(bool iconOnly);

    // The background for the button's emphasis, tone and pointer, on or off.
    static QColor fill(bool emphasis, Tone tone, bool hovering, bool on);
    QColor fill(bool on) const { return fill(m_look.emphasis, m_look.tone, hovering(), on); }
    // The tip: `help` with `keys` when on; `whyOff` (else `help`) and never keys when off.
    static std::optional<TipText> tipFor(const Look& look, bool on);
    std::optional<TipText> tip() const override { return tipFor(m_look, isOn()); }

    // The size a button of `look` takes.
    static QSize sizeOf(const Look& look);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    QPainterPath focusShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    // The width of the title last measured, and for which title: layouts ask for the size often,
    // and shaping the same words again each time showed in every busy window.
    mutable QString m_measuredTitle;
    mutable qreal m_measuredWidth = -1;
};

// A square button that shows only a symbol; assistive technology reads its label.
class IconButton final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IconButton)

public:
    struct Look {
        QString symbol;
        QString label;
        std::optional<QString> help;
        std::optional<QString> keys;
        bool enabled = true;
        TipSide side = TipSide::below;
    };
    IconButton(const ViewEnv& env, Look look, QWidget* parent = nullptr);

    std::optional<TipText> tip() const override;
    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    QPainterPath focusShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

// A link-like button of text alone (the crumbs of the path bar): bright under the pointer, shortened
// as its caller says when narrow; never dimmed and without a tip.
class TextButton final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextButton)

public:
    struct Look {
        QString title;
        bool emphasis = false;
        QColor color;
        Cut cut = Cut::end;
    };
    TextButton(const ViewEnv& env, Look look, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;
    Look m_look;
};

} // namespace Ferrow
