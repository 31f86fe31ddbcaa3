#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace Ferrow {

class BrandLabel;
class CapsButton;

// A folder setting: the path on an inset well (or a quiet prompt while it is empty), a Choose… button
// that asks for a folder and a Clear button that empties it. The caller owns the path: `edited` asks
// for a new one and `setPath` shows it; the empty path means no folder.
class FolderField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderField)

public:
    // Asks the user for a folder, starting at the given one when there is one; none when cancelled.
    using Chooser = std::function<std::optional<QString>(const std::optional<QString>& startingAt)>;

    struct Look {
        QString prompt;
        std::optional<QString> help;
    };
    FolderField(const ViewEnv& env, Look look, QString path, Chooser choose, QWidget* parent = nullptr);

    const QString& path() const { return m_path; }
    void setPath(const QString& path);
    // What the well shows now: the path, or the prompt while it is empty.
    BrandLabel* shown() const;
    CapsButton* chooseButton() const { return m_choose; }
    CapsButton* clearButton() const { return m_clear; }

signals:
    void edited(const QString& path);

private:
    void show(const QString& path);

    Look m_look;
    QString m_path;
    Chooser m_chooser;
    BrandLabel* m_pathLabel = nullptr;
    BrandLabel* m_promptLabel = nullptr;
    CapsButton* m_choose = nullptr;
    CapsButton* m_clear = nullptr;
};

} // namespace Ferrow
