#pragma once

#include "Ferrow/Brand/AccountAvatar.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Setup/RemoteSetupModel.h"
#include "RcloneKit/Remotes/AccountIdentity.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileDialog;

namespace Ferrow {
class BrandField;
class CapsButton;
} // namespace Ferrow

namespace Ferrow {

// The words of the setup sheet that depend on what the model holds.
namespace SetupWords {
// The example server of the host field: a made-up device of the local network.
inline constexpr auto exampleHost = "studio-nas.local";

QString addTitle(RcloneKit::NewRemoteKind kind);
// What the signing-in step says; it never claims the browser opened when rclone said it could not.
QString signingIn(const std::optional<RcloneKit::NewRemoteKind>& kind, bool browserNotOpened);
// "No shared drives" after a listing that found none, else "Which drive?".
QString pickTitle(const QList<RcloneKit::SharedDriveChoice>& drives, bool listingFailed);
// The drive list's height: a row of 38 for the personal drive and each drive, 38 to 260.
int listHeight(qsizetype drives);
// The naming step's drive line, for a Google Drive remote with a chosen drive.
std::optional<QString> driveLine(const std::optional<RcloneKit::NewRemoteKind>& kind,
                                 const std::optional<RemoteSetupModel::DriveChoice>& chosen,
                                 const QList<RcloneKit::SharedDriveChoice>& drives);
QString editTitle(const RcloneKit::Remote& remote);
QString renameTitle(const RcloneKit::Remote& remote);
QString removeTitle(const RcloneKit::Remote& remote);
// The removal's warning about the uploads that still send to the remote; none for 0.
std::optional<QString> uploadsWarning(int uploads);
} // namespace SetupWords

// What the sheet asks of the window beyond the setup model's host.
struct SetupSheetLinks {
    // Opens rclone's own setup in a terminal window (another kind of remote).
    std::function<void()> otherKind;
    // Opens a terminal window that renews the named remote's sign-in.
    std::function<void(const QString&)> signInAgain;
    std::function<std::optional<RcloneKit::AccountIdentity>(const RcloneKit::Remote&)> accountIdentity;
    std::function<std::optional<AvatarSpec>(const QList<RcloneKit::Remote>&, const QString&)> avatar;
    // Runs the key-file picker; none when it was cancelled. Without one, the system's file dialog.
    std::function<std::optional<QString>(QWidget*)> chooseKeyFile;
    // Calls `follow` within `context`'s life whenever the root model changes (its lock, its remotes).
    std::function<void(QObject* context, std::function<void()> follow)> watchApp;
};

// The sheet that adds, edits, renames and removes a remote over a panel: it owns its setup model for
// as long as it is shown and shows one view for the model's step and mode, rebuilt when what the view
// is made of changes and brought up to date in place otherwise (so typing never loses the focus).
// However it goes away, the model is marked closed, a sign-in under way stops and a remote half made
// by it is deleted again.
class RemoteSetupSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemoteSetupSheet)

public:
    // The sheet in its frame over `window`.
    static SheetFrame* make(const ViewEnv& env, std::shared_ptr<RemoteSetupModel> model,
                            SetupSheetLinks links, QWidget* window);
    // The key-file picker: one existing file, hidden files shown, in ~/.ssh, its button titled "Use".
    static std::unique_ptr<QFileDialog> keyFileDialog(QWidget* parent = nullptr);

    RemoteSetupSheet(const ViewEnv& env, std::shared_ptr<RemoteSetupModel> model, SetupSheetLinks links,
                     QWidget* parent = nullptr);
    ~RemoteSetupSheet() override;

    RemoteSetupModel& model() const { return *m_model; }
    // The view shown: "choose", "addForm", "editForm", "rename", "remove", "signingIn", "pickingDrive",
    // "naming", "working" or "failed".
    const QString& shown() const { return m_shown; }
    // The heading the frame shows for that view.
    const SheetFrame::Look& look() const { return m_look; }
    void setFrame(SheetFrame* frame);

    // Every Cancel and Close: the model is closed, its sign-in stops, a half-made remote goes, and the
    // panel's sheet is cleared.
    void cancel();
    // Runs the key-file picker and takes the file it gives.
    void chooseKeyFile();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The part of the model that decides which widgets the view is made of.
    QString shape() const;
    void follow();
    void rebuild();
    void disappear();

    QWidget* chooseView();
    QWidget* addFormView();
    QWidget* editFormView(const RcloneKit::Remote& remote);
    void serverFields(QWidget* view, bool forEdit);
    // The keyring holding the user's own Google client cannot be read: Try again, or rclone's client.
    QWidget* keyringLine(QWidget* view);
    QWidget* signingInView();
    QWidget* pickDriveView();
    void fillDriveList(QWidget* list);
    QWidget* namingView();
    QWidget* workingView();
    QWidget* failedView(const RcloneKit::RemoteSetupFailure& why);
    QWidget* renameView(const RcloneKit::Remote& remote);
    QWidget* removeView(const RcloneKit::Remote& remote);

    // Return and Escape within the view shown; an Escape with no action does nothing.
    void keys(QWidget* view, std::function<void()> onReturn, std::function<void()> onEscape);
    // A main button that is on only while the model has no reason against its action.
    void followWhyNot(CapsButton* button);
    // A field that shows the model's text whenever the model changes it.
    void followText(BrandField* field, const QString& (RemoteSetupModel::*value)() const);

    ViewEnv m_env;
    std::shared_ptr<RemoteSetupModel> m_model;
    SetupSheetLinks m_links;
    QPointer<SheetFrame> m_frame;
    // The frame whose keys the sheet reads, for comparison only.
    QObject* m_watched = nullptr;
    QPointer<QWidget> m_view;
    QString m_shown;
    QString m_shape;
    SheetFrame::Look m_look;
    // In-place updates of the view shown, run after every change of the model.
    std::vector<std::function<void()>> m_updates;
    // The sign-in link was handed to the desktop because rclone could not open a browser.
    bool m_openedForUser = false;
    std::function<void()> m_onReturn;
    std::function<void()> m_onEscape;
    bool m_gone = false;
};

} // namespace Ferrow
