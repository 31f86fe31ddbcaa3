#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

// The system's file dialogs, for choosing a folder, a file, or the files or the folder of an upload.
// Each dialog is made by a function of its own, so that what it offers can be checked without a
// person; the choose functions run it modally and count only an accepted dialog as a choice.
namespace Ferrow::Pickers {

// What an upload picks: no dialog lets one choice mix files and folders, so the command asks for one
// kind or the other.
enum class Items { files, folder };

// One folder; new folders can be made in the dialog. It opens at `startingAt` when that is given.
std::unique_ptr<QFileDialog> folderDialog(const std::optional<QString>& startingAt,
                                          QWidget* parent = nullptr);
// One file, hidden files shown (keys live in ~/.ssh), its button titled `prompt`. It opens in the
// folder that holds `startingAt` when that is given.
std::unique_ptr<QFileDialog> fileDialog(const std::optional<QString>& startingAt, const QString& prompt,
                                        QWidget* parent = nullptr);
// Several files, or one folder; its button titled `prompt`. It opens at `startingAt` only when that is
// given and not empty.
std::unique_ptr<QFileDialog> itemsDialog(const std::optional<QString>& startingAt, const QString& prompt,
                                         Items items, QWidget* parent = nullptr);

// None when the dialog was cancelled.
std::optional<QUrl> chooseFolder(const std::optional<QString>& startingAt, QWidget* parent = nullptr);
std::optional<QUrl> chooseFile(const std::optional<QString>& startingAt, const QString& prompt,
                               QWidget* parent = nullptr);
// Empty when the dialog was cancelled.
QList<QUrl> chooseItems(const std::optional<QString>& startingAt, const QString& prompt, Items items,
                        QWidget* parent = nullptr);

} // namespace Ferrow::Pickers
