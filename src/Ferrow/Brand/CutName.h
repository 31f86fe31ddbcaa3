#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <optional>

namespace Ferrow {

class FirstFit;

// A file or folder name on one line, cut in the middle when narrow; when it has to be cut and a
// middle that tells it from its look-alikes is known, that middle shows on a second line below it.
class CutName final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CutName)

public:
    CutName(const QString& name, const std::optional<QString>& middle, const QFont& font, const QColor& color,
            const QFont& middleFont, QWidget* parent = nullptr);
    // Whether the middle line shows now.
    bool showsMiddle() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_shown = nullptr;
    FirstFit* m_fit = nullptr;
};

} // namespace Ferrow
