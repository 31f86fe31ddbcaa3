/*
 * Builds Qt's file dialogs and runs them modally. The dialog makers share one base, which sets
 * open mode and the accept button's label, and then add their own file mode, options and starting
 * folder. The choose functions make a dialog, run it and hand back URLs, so a cancelled dialog and
 * an empty result look the same to the caller. Nothing is kept between calls.
 */
#include "Ferrow/Services/Pickers.h"

#include <QDir>
#include <QFileDialog>

namespace Ferrow::Pickers {

namespace {

// The folder that holds `path`: its last component removed, as given (nothing is looked up).
QString containingFolder(const QString& path)
{
    QString clean = path;
    // Trailing slashes go first, or "/a/b/" would give "/a/b" instead of "/a"; the size test keeps
    // a lone "/" whole.
    while (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    const qsizetype slash = clean.lastIndexOf(u'/');
    // "/home/u/key" gives "/home/u", "/key" gives "/", and "key", which has no slash, gives an
    // empty string.
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : clean.left(slash);
}

std::unique_ptr<QFileDialog> dialog(QWidget* parent, const QString& prompt)
{
    auto made = std::make_unique<QFileDialog>(parent);
    made->setAcceptMode(QFileDialog::AcceptOpen);
    made->setLabelText(QFileDialog::Accept, prompt);
    return made;
}

QList<QUrl> run(QFileDialog& dialog)
{
    // A dismissed dialog can still have a current selection, so its URLs are read only after
    // acceptance.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedUrls();
}

std::optional<QUrl> first(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return std::nullopt;
    return urls.constFirst();
}

} // namespace

std::unique_ptr<QFileDialog> folderDialog(const std::optional<QString>& startingAt, QWidget* parent)
{
    auto made = dialog(parent, QStringLiteral("Choose"));
    made->setFileMode(QFileDialog::Directory);
    made->setOption(QFileDialog::ShowDirsOnly, true);
    made->setOption(QFileDialog::ReadOnly, false);
    if (startingAt)
        made->setDirectory(*startingAt);
    return made;
}

std::unique_ptr<QFileDialog> fileDialog(const std::optional<QString>& startingAt, const QString& prompt,
                                        QWidget* parent)
{
    auto made = dialog(parent, prompt);
    // The desktop's own dialog cannot be told to show hidden files; Qt's can.
    made->setOption(QFileDialog::DontUseNativeDialog, true);
    made->setFileMode(QFileDialog::ExistingFile);
    // Hidden is added to the filter the dialog already has; setting it alone would drop the kinds
    // of entry shown by default.
    made->setFilter(made->filter() | QDir::Hidden);
    if (startingAt)
        made->setDirectory(containingFolder(*startingAt));
    return made;
}

std::unique_ptr<QFileDialog> itemsDialog(const std::optional<QString>& startingAt, const QString& prompt,
                                         Items items, QWidget* parent)
{
    auto made = dialog(parent, prompt);
    if (items == Items::files) {
        made->setFileMode(QFileDialog::ExistingFiles);
    } else {
        made->setFileMode(QFileDialog::Directory);
        made->setOption(QFileDialog::ShowDirsOnly, true);
    }
    if (startingAt && !startingAt->isEmpty())
        made->setDirectory(*startingAt);
    return made;
}

std::optional<QUrl> chooseFolder(const std::optional<QString>& startingAt, QWidget* parent)
{
    // The dialog is a temporary that lives until this full expression ends, so the reference given
    // to run stays valid while the URLs are taken out.
    return first(run(*folderDialog(startingAt, parent)));
}

std::optional<QUrl> chooseFile(const std::optional<QString>& startingAt, const QString& prompt,
                               QWidget* parent)
{
    return first(run(*fileDialog(startingAt, prompt, parent)));
}

QList<QUrl> chooseItems(const std::optional<QString>& startingAt, const QString& prompt, Items items,
                        QWidget* parent)
{
    return run(*itemsDialog(startingAt, prompt, items, parent));
}

} // namespace Ferrow::Pickers
