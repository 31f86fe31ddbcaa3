#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QString>
#include <QWidget>
#include <optional>

namespace Ferrow {

class BrandLabel;

// A row's problem message told reason first: rclone's "file: Failed to …" becomes the reason over
// the file it names, so the cause reads first and a long path loses its middle, not its end. The
// reason takes every line it needs (a stalled transfer's words, 3 at most) up to `kMostShown`
// characters; the message, up to `kMostTip`, is the tip.
class ProblemLines final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProblemLines)

public:
    ProblemLines(const ViewEnv& env, QString message, bool stalled, QWidget* parent = nullptr);

    // The most characters of a message the row lays out, and the most its tip holds.
    static constexpr qsizetype kMostShown = 600;
    static constexpr qsizetype kMostTip = 2000;

    void setMessage(const QString& message, bool stalled);
    const QString& message() const { return m_message; }
    BrandLabel* reasonLabel() const { return m_reason; }
    // Shown only when the message names a file.
    BrandLabel* fileLabel() const { return m_file; }

private:
    QString m_message;
    BrandLabel* m_reason = nullptr;
    BrandLabel* m_file = nullptr;
};

} // namespace Ferrow
