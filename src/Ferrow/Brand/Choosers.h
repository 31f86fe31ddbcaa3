#pragma once

#include "Ferrow/Brand/BrandControl.h"

#include <QList>
#include <QVariant>

namespace Ferrow {

class ChooserItem;

// A compact chooser of one value out of a few labelled ones, drawn as an inset well in which the
// chosen segment is a raised pill. The caller owns the choice: a click reports the value through
// `picked` (also when it is already chosen), and `setSelection` shows it.
class Segmented final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Segmented)

public:
    struct Option {
        QString label;
        QVariant value;
    };
    Segmented(const ViewEnv& env, QList<Option> options, QVariant selection, std::optional<QString> help = {},
              QWidget* parent = nullptr);

    void setSelection(const QVariant& value);
    const QVariant& selection() const { return m_selection; }
    bool isChosen(int index) const;
    ChooserItem* item(int index) const { return m_items.value(index); }
    std::optional<TipText> tip() const;

signals:
    void picked(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void movePill();

    ViewEnv m_env;
    QList<Option> m_options;
    QVariant m_selection;
    std::optional<QString> m_help;
    QList<ChooserItem*> m_items;
    Tween m_pillX;
    Tween m_pillW;
    bool m_pillShown = false;
};

// A full-width strip of tabs, each a symbol and a title with its own tip, that switches a window's
// pages. The open tab is a raised pill; tabs share the strip's width.
class TabStrip final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TabStrip)

public:
    struct Tab {
        QString id;
        QString title;
        QString icon;
        QString tip;
    };
    TabStrip(const ViewEnv& env, QList<Tab> tabs, QString selection, QWidget* parent = nullptr);

    void setSelection(const QString& id);
    const QString& selection() const { return m_selection; }
    ChooserItem* item(int index) const { return m_items.value(index); }

signals:
    void picked(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Tab> m_tabs;
    QString m_selection;
    QList<ChooserItem*> m_items;
};

// One segment or tab: its label, whether it is chosen, and its own tip for tabs.
class ChooserItem final : public BrandControl {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChooserItem)

public:
    struct Look {
        QString title;
        std::optional<QString> icon;
        std::optional<TipText> tip;
        // Tabs draw their own pill and cut long titles; segments leave the pill to their well.
        bool tab = false;
    };
    ChooserItem(const ViewEnv& env, Look look, QWidget* parent);

    void setChosen(bool chosen);
    bool chosen() const { return m_chosen; }
    std::optional<TipText> tip() const override { return m_look.tip; }
    QAccessible::Role accessibleRole() const override;
    QAccessible::State accessibleState() const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal padding() const;

    Look m_look;
    bool m_chosen = false;
};

} // namespace Ferrow
