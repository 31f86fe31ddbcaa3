/*
 * Checks the file dialogs that Pickers builds and what its blocking calls return. The first test
 * builds each dialog without showing it and compares its settings, read back as one Offer, with a
 * table row. The second opens real dialogs: because choosing blocks until the dialog closes,
 * whenShown must be called first to queue the answer that the dialog's own event loop will run.
 */
#include "Ferrow/Services/Pickers.h"
#include "support/QStringPrinter.h"
#include "support/pictures/Picture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Ferrow;

namespace {

// What a dialog offers, as one comparable row.
struct Offer {
    QFileDialog::FileMode mode;
    bool foldersOnly;
    bool readOnly;
    // True when Qt draws the dialog itself. The test further down relies on it, as it looks up
    // widgets that a platform's native dialog doesn't have.
    bool ownDialog;
    // Whether names with a leading dot are listed.
    bool hidden;
    QString button;
    QString folder;
    bool operator==(const Offer&) const = default;
};

// Reads everything from the dialog itself, so a row compares what Qt took over and not what was
// asked for.
Offer offer(const QFileDialog& dialog)
{
    return {dialog.fileMode(),
            dialog.testOption(QFileDialog::ShowDirsOnly),
            dialog.testOption(QFileDialog::ReadOnly),
            dialog.testOption(QFileDialog::DontUseNativeDialog),
            dialog.filter().testFlag(QDir::Hidden),
            dialog.labelText(QFileDialog::Accept),
            dialog.directory().absolutePath()};
}

void PrintTo(const Offer& o, std::ostream* os)
{
    *os << "mode " << o.mode << " foldersOnly " << o.foldersOnly << " readOnly " << o.readOnly << " own "
        << o.ownDialog << " hidden " << o.hidden << " button " << o.button.toStdString() << " folder "
        << o.folder.toStdString();
}

// Answers the next modal dialog as a person would, once it is on screen. A dialog the answer left open
// (a failed check) is cancelled, so the test goes on.
void whenShown(std::function<void(QFileDialog&)> act)
{
    // Fires when an event loop next runs, which is the one inside the modal dialog. Called after
    // the choosing call, it would come too late to answer it.
    QTimer::singleShot(0, [act] {
        const bool shown = QTest::qWaitFor(
            [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }, 5000);
        ASSERT_TRUE(shown);
        // Goes null if the dialog is deleted while it is being answered, so the check after act is
        // valid either way.
        QPointer<QFileDialog> dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        act(*dialog);
        // A failed ASSERT inside act returns from act alone. Without this the dialog would stay
        // open and the choosing call would never return.
        if (dialog && dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

TEST(Pickers, EachDialogOffersWhatItsChoiceNeeds)
{
    QTemporaryDir dir;
    const QString home = dir.path();
    // Its name starts with a dot, so the folder is itself a hidden one. No key file is made in it:
    // the dialogs are given paths that need not exist.
    const QString keys = dir.filePath(QStringLiteral(".ssh"));
    ASSERT_TRUE(QDir().mkpath(keys));
    using M = QFileDialog::FileMode;
    using Make = std::function<std::unique_ptr<QFileDialog>()>;
    // An empty folder in a row: where a plain dialog opens (Qt's dialogs open where the last was left).
    const struct {
        const char* name;
        Make make;
        // For a file dialog the folder is the start path up to its last name: .ssh/id_ed25519
        // opens .ssh, while .ssh/ with the slash counts as the item .ssh and opens the folder
        // above, home.
        Offer expected;
    } rows[] = {
        {"a folder",
         [&] { return Pickers::folderDialog(home); },
         {M::Directory, true, false, false, false, "Choose", home}},
        {"a folder, no start",
         [] { return Pickers::folderDialog(std::nullopt); },
         {M::Directory, true, false, false, false, "Choose", QString()}},
        {"a key file opens in the folder that holds it",
         [&] { return Pickers::fileDialog(keys + QStringLiteral("/id_ed25519"), QStringLiteral("Use")); },
         {M::ExistingFile, false, false, true, true, "Use", keys}},
        {"a file start given with a slash",
         [&] { return Pickers::fileDialog(keys + QStringLiteral("/"), QStringLiteral("Use")); },
         {M::ExistingFile, false, false, true, true, "Use", home}},
        {"files to upload",
         [&] { return Pickers::itemsDialog(home, QStringLiteral("Upload"), Pickers::Items::files); },
         {M::ExistingFiles, false, false, false, false, "Upload", home}},
        {"a folder to upload",
         [&] { return Pickers::itemsDialog(home, QStringLiteral("Upload"), Pickers::Items::folder); },
         {M::Directory, true, false, false, false, "Upload", home}},
        {"an empty start leaves the dialog's own folder",
         [] { return Pickers::itemsDialog(QString(), QStringLiteral("Upload"), Pickers::Items::files); },
         {M::ExistingFiles, false, false, false, false, "Upload", QString()}},
    };
    for (const auto& row : rows) {
        Offer expected = row.expected;
        // Read anew for each row and before the row's dialog is made, because Qt's starting folder
        // is shared between dialogs and can move as they are used.
        if (expected.folder.isEmpty())
            expected.folder = QFileDialog().directory().absolutePath();
        const std::unique_ptr<QFileDialog> dialog = row.make();
        EXPECT_EQ(offer(*dialog), expected) << row.name;
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen) << row.name;
    }
}

// The real dialog, driven as a person would: it lists the hidden files of ~/.ssh, and only an accepted
// dialog counts as a choice.
TEST(Pickers, TheFileDialogShowsHiddenFilesAndGivesTheAcceptedOne)
{
    QTemporaryDir dir;
    const QString keys = dir.filePath(QStringLiteral(".ssh"));
    ASSERT_TRUE(QDir().mkpath(keys));
    for (const char* name : {"id_ed25519", ".hidden_key", "known_hosts"}) {
        QFile file(keys + u'/' + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString chosen = keys + QStringLiteral("/.hidden_key");

    QStringList listed;
    whenShown([&](QFileDialog& dialog) {
        // The widgets are found by the object names that Qt gives them inside its own dialog; the
        // null checks catch a Qt that names them otherwise.
        QListView* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_TRUE(list);
        // Qt's file model fills in the background, so the rows aren't there yet when the dialog
        // appears. Three rows means the hidden file is among them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 3; }, 5000));
        for (int row = 0; row < 3; ++row)
            listed.append(list->model()->index(row, 0, list->rootIndex()).data().toString());
        dialog.resize(720, 460);
        FerrowTest::picture(dialog, QStringLiteral("file-dialog"));
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        QTest::keyClicks(name, QStringLiteral(".hidden_key"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_TRUE(buttons);
        // Asked for by its standard role, since its label has been changed from Open to "Use".
        QPushButton* use = buttons->button(QDialogButtonBox::Open);
        ASSERT_TRUE(use);
        EXPECT_EQ(use->text(), QStringLiteral("Use"));
        EXPECT_TRUE(use->isEnabled());
        use->click();
        EXPECT_FALSE(dialog.isVisible());
    });
    // Blocks until the queued answer above has closed the dialog, so listed is filled when this
    // returns.
    const std::optional<QUrl> got =
        Pickers::chooseFile(keys + QStringLiteral("/id_ed25519"), QStringLiteral("Use"));
    // Sorted so that the check doesn't depend on the order of the view.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{QStringLiteral(".hidden_key"), QStringLiteral("id_ed25519"),
                                   QStringLiteral("known_hosts")}));
    ASSERT_TRUE(got);
    // The typed name must win over id_ed25519, which the call was started with.
    EXPECT_EQ(got->toLocalFile(), chosen);

    // Each queued answer serves one dialog, so every choosing call needs its own. A cancelled
    // dialog gives no value for one file and an empty list for several items.
    whenShown([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_FALSE(Pickers::chooseFile(keys, QStringLiteral("Use")));
    whenShown([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_TRUE(Pickers::chooseItems(keys, QStringLiteral("Upload"), Pickers::Items::files).isEmpty());
}
