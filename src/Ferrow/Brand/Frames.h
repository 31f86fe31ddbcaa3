#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QColor>
#include <QDialog>
#include <QLayout>
#include <QList>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace Ferrow {

class BrandLabel;
class HelpTipLayer;

// The frame of every sheet: a heading with an optional symbol above the sheet's own content, a fixed
// width, the panel colour, and its own layer for help bubbles. A window-modal dialog; the sheet's own
// buttons close it. A sheet grows downward from where it opened; at the bottom of the screen's free area
// it scrolls its content, its heading and its foot (see setFoot) staying in sight.
class SheetFrame final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SheetFrame)

public:
    struct Look {
        QString title;
        std::optional<QString> icon;
        std::optional<QColor> iconColor;
        int width = 480;
        // The most lines of the title, cut after them; a message whose title is the whole of what it
        // says takes every line it needs.
        int titleLines = 2;
    };
    SheetFrame(const ViewEnv& env, Look look, QWidget* content, QWidget* parent = nullptr);

    BrandLabel* titleLabel() const { return m_title; }
    // A sheet whose heading follows its stage changes title, symbol and tint in place.
    void setHeading(const QString& title, const std::optional<QString>& icon,
                    const std::optional<QColor>& iconColor);
    HelpTipLayer* tipLayer() const { return m_layer; }
    // The sheet's row of buttons, a widget inside its content: once the content has to scroll, the row
    // stands below it, so the buttons stay on the screen however long the content grows. A sheet
    // without one scrolls its buttons with the rest.
    void setFoot(QWidget* foot);
    // What scrolls the content once the sheet outgrew the screen's free area; none until then.
    QScrollArea* body() const { return m_body; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Wrapped text asks for its height at the sheet's fixed width, which a dialog's own sizing does
    // not do: the sheet takes the height its content needs at that width.
    void fitHeight();
    // Moves the sheet up as far as its foot left the screen's free area.
    void keepOnScreen();
    // The height the sheet may take: from its top to the free area's bottom, less the window manager's
    // frame; none while hidden or drawn as a picture.
    std::optional<int> room() const;
    // Moves the content into a scroll area, and the foot below it.
    void startScrolling();

    bool m_picture = false;
    QWidget* m_content = nullptr;
    QWidget* m_foot = nullptr;
    QScrollArea* m_body = nullptr;
    int m_contentHeight = -1;
    BrandLabel* m_title = nullptr;
    QWidget* m_icon = nullptr;
    HelpTipLayer* m_layer = nullptr;
};

// A centred message where a panel or list has nothing to show, or a problem instead of its content:
// an optional symbol, the text (at most 460 px wide) and optional actions below.
// The inset well a path, a prompt or a list of chosen items stands in: a rounded box in the inset
// colour, at least 40 high, as wide as it is given.
class InsetWell final : public QWidget {
public:
    explicit InsetWell(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class Notice final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Notice)

public:
    Notice(QString text, bool problem, std::optional<QString> icon, QWidget* actions = nullptr,
           QWidget* parent = nullptr);
    BrandLabel* label() const { return m_label; }

private:
    BrandLabel* m_label = nullptr;
};

// The small upper-case label of section and column headings and short notes; never wraps or cuts.
class Eyebrow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Eyebrow)

public:
    Eyebrow(QString text, QColor color, std::optional<QString> icon = {},
            std::optional<QColor> iconColor = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_color;
    std::optional<QString> m_icon;
    std::optional<QColor> m_iconColor;
};

// A layout that keeps its items in the order they were added and places them as the subclass says
// in setGeometry.
class ItemListLayout : public QLayout {
public:
    explicit ItemListLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~ItemListLayout() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    Q_DISABLE_COPY_MOVE(ItemListLayout)

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }

protected:
    const QList<QLayoutItem*>& items() const { return m_items; }

private:
    QList<QLayoutItem*> m_items;
};

// The 1-pixel divider line, across or upright.
class Hairline final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Hairline)

public:
    explicit Hairline(bool vertical = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_vertical;
};

// The brand lockup of the top bar: the maker's word mark, a thin upright bar and the product name, each
// measure a fixed fraction of the word mark's size.
class Lockup final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Lockup)

public:
    explicit Lockup(qreal mark, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_mark;
};

} // namespace Ferrow
