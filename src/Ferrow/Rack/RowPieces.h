#pragma once

#include "Ferrow/Brand/BrandControl.h"
#include "Ferrow/Brand/HelpTip.h"
#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/Brand/ViewEnv.h"

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace Ferrow {

class BrandLabel;

// Attaches a hover tip to a plain widget when the surroundings have a tip center.
void attachTip(const ViewEnv& env, QWidget& widget, std::function<std::optional<QString>()> text,
               TipSide side);

// Puts the lines under a row's name in place of those `column` held, each fitted and with its whole
// text as a tip; `box`, which holds the column, shows only while there are lines.
void fillDetailLines(const ViewEnv& env, QWidget& box, QVBoxLayout& column, const QList<DetailLine>& lines);

// A symbol in one colour, centred in its own frame.
class GlyphMark final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GlyphMark)

public:
    GlyphMark(QString glyph, QColor color, qreal size, QSize frame, QWidget* parent = nullptr);
    void set(const QString& glyph, const QColor& color);
    const QString& glyph() const { return m_glyph; }
    const QColor& color() const { return m_color; }
    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_glyph;
    QColor m_color;
    qreal m_size;
    QSize m_frame;
};

// The frame every row of the status panel shares: a state glyph in a 24 × 36 column, the bold name
// with the row's buttons at its right, and the row's lines under the name; a hairline under the name
// column. The caller fills `actions()` and `lines()`.
class StatusRowFrame final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusRowFrame)

public:
    StatusRowFrame(const ViewEnv& env, QWidget* parent = nullptr);

    void setGlyph(const QString& glyph, const QColor& color,
                  const std::optional<QString>& tip = std::nullopt);
    void setName(const QString& name);
    GlyphMark* glyph() const { return m_glyph; }
    BrandLabel* nameLabel() const { return m_name; }
    QHBoxLayout* actions() const { return m_actions; }
    QVBoxLayout* lines() const { return m_lines; }

    // Where the hairline starts: under the name column.
    static constexpr int kHairlineStart = 18 + 24 + 12;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GlyphMark* m_glyph = nullptr;
    std::optional<QString> m_glyphTip;
    BrandLabel* m_name = nullptr;
    QHBoxLayout* m_actions = nullptr;
    QVBoxLayout* m_lines = nullptr;
};

// The state word and its figures on one line, dropping figures from the end while they do not fit;
// with none left to drop, the word alone on up to two lines.
class StateLine final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StateLine)

public:
    StateLine(QString word, QStringList figures, bool strong, QWidget* parent = nullptr);
    void set(const QString& word, const QStringList& figures, bool strong);

    const QString& word() const { return m_word; }
    const QStringList& figures() const { return m_figures; }
    // How many figures show at `width`; -1 for the word alone, wrapped.
    int figuresShown(qreal width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont wordFont() const;
    qreal widthWith(int figures) const;
    // Widths are measured once per text: layouts ask for them again and again.
    void measure();

    QString m_word;
    qreal m_wordWidth = 0;
    QList<qreal> m_figureWidths;
    QStringList m_figures;
    bool m_strong;
};

// A quiet line of a row: tertiary text of a given size, cut as its fit says, its tip the given one
// or the text itself.
class QuietLine final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuietLine)

public:
    QuietLine(const ViewEnv& env, QString text, std::optional<QString> tip, LineFit fit, qreal size,
              QWidget* parent = nullptr);
    void set(const QString& text, const std::optional<QString>& tip);
    BrandLabel* label() const { return m_label; }
    QString tip() const { return m_tip.value_or(m_text); }

private:
    QString m_text;
    std::optional<QString> m_tip;
    BrandLabel* m_label = nullptr;
};

// A row's button: in narrow rows a symbol on a grey fill when it is the row's main action, in wide
// rows the captioned main button.
class RowAction final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowAction)

public:
    struct Look {
        QString title;
        QString icon;
        bool emphasis = false;
        std::optional<QString> help;
        TipSide side = TipSide::above;
    };
    RowAction(const ViewEnv& env, Look look, QWidget* parent = nullptr);

    const Look& look() const { return m_look; }
    BrandControl* control() const { return m_control; }
    // Shows the grey fill (the panel's Details switch uses it for its setting).
    void setFilled(bool filled);
    bool filled() const { return m_filled; }
    void click();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Look m_look;
    bool m_narrow;
    bool m_filled;
    BrandControl* m_control = nullptr;
};

} // namespace Ferrow
