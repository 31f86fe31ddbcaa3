#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QString>
#include <QWidget>
#include <optional>

namespace Ferrow {

class BrandLabel;

// A label with a read-only value beside it, for the facts settings pages show (a path, a version,
// a date); a problem puts a warning sign between the two. Long values take up to three lines and lose
// their middle, so both ends of a path stay readable.
class FactRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FactRow)

public:
    struct Look {
        QString label;
        QString value;
        // The value in the fixed-pitch face (paths, versions) rather than the brand face.
        bool mono = false;
        std::optional<QString> help;
        bool problem = false;
    };
    FactRow(const ViewEnv& env, Look look, QWidget* parent = nullptr);

    void setValue(const QString& value);
    const Look& look() const { return m_look; }
    BrandLabel* valueLabel() const { return m_value; }
    // The warning sign, present only for a problem.
    QWidget* problemSign() const { return m_sign; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    Look m_look;
    BrandLabel* m_value = nullptr;
    QWidget* m_sign = nullptr;
};

} // namespace Ferrow
