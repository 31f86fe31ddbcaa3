#pragma once

#include "Ferrow/Brand/BrandText.h"
#include "Ferrow/Brand/NameFitting.h"

#include <QHash>
#include <QWidget>
#include <optional>

namespace Ferrow {

// A drawn text in a brand face and colour with a line limit and a way of cutting; it wraps within the
// width it is given and asks for the height its lines need.
class BrandLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrandLabel)

public:
    struct Look {
        QFont font;
        QColor color;
        int maxLines = 1;
        Cut cut = Cut::end;
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        // The widest the text may be; 0 for no limit.
        qreal maxWidth = 0;
    };
    BrandLabel(QString text, Look look, QWidget* parent = nullptr);
    // A label cut as `fit` says.
    static Look fitted(const QFont& font, const QColor& color, LineFit fit);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    const Look& look() const { return m_look; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_look.maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Look m_look;
    // A layout asks for the same sizes again and again, in every height-for-width pass of every row
    // above; a long text is laid out once per width instead.
    mutable std::optional<QSize> m_hint;
    mutable QHash<int, int> m_heights;
};

} // namespace Ferrow
