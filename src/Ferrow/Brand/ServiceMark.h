#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QWidget>
#include <optional>

class QPainter;

namespace Ferrow {

class Logos;

// A remote's logo in a square, or the symbol of its backend type when it has no logo to show.
class ServiceMark final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceMark)

public:
    struct Remote {
        QString type;
        std::optional<QString> provider;
        std::optional<QString> vendor;
        bool operator==(const Remote&) const = default;
    };
    // What a mark shows: a logo by name, or else a symbol.
    struct Choice {
        QString logo;
        QString symbol;
        bool operator==(const Choice&) const = default;
    };
    static Choice choose(Logos& logos, const Remote& remote);
    // Draws the mark of `remote` in `square`, for views that draw many marks without a widget each.
    static void paint(QPainter& painter, Logos& logos, const Remote& remote, const QRectF& square);

    ServiceMark(const ViewEnv& env, Remote remote, qreal side, QWidget* parent = nullptr);

    Choice choice() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewEnv m_env;
    Remote m_remote;
    qreal m_side;
};

} // namespace Ferrow
