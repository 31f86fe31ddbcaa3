#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QString>
#include <QWidget>

namespace Ferrow {

class BrandLabel;

// A warning sign before a sentence that wraps onto every line it needs; assistive tools read the two
// as one.
class WarningLine final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WarningLine)

public:
    explicit WarningLine(QString text, QWidget* parent = nullptr);
    void setText(const QString& text);
    BrandLabel* label() const { return m_label; }

private:
    BrandLabel* m_label = nullptr;
};

// A field under its small heading.
QWidget* labelled(const QString& heading, QWidget* field, QWidget* parent = nullptr);

} // namespace Ferrow
