#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/Async/Clock.h"
#include "RcloneKit/Setup/GoogleClient.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

class BrandField;
class CapsButton;
class GoogleClientHost;
class SheetFrame;
class WarningLine;

// The well Google's client file is dropped on: the prompt, Choose… beside it, and an accent ring while
// a drag is over it. It takes drops of addresses and leaves what they mean to its sheet.
class ClientDropWell final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientDropWell)

public:
    ClientDropWell(const ViewEnv& env, QWidget* parent = nullptr);

    bool dropping() const { return m_dropping; }
    CapsButton* chooseButton() const { return m_choose; }
    // What a drop of `addresses` does: false for none, else true, whatever the first one holds.
    bool dropped(const QList<QUrl>& addresses);

signals:
    void taken(const QUrl& address);
    void chooseAsked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDropping(bool dropping);

    CapsButton* m_choose = nullptr;
    bool m_dropping = false;
};

// The sheet "Set up your client ID": the user's own Google client from Google's file (dropped or
// chosen), from the two values typed or pasted, or from the whole file pasted into the ID field.
// A client that passes the checks is kept in the keyring, becomes the one Drive remotes sign in with,
// and the sheet closes; Remove forgets it again. The keyring and the reload are work of the root's
// task owner: closing the sheet does not stop a keep under way.
class ClientSetupSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientSetupSheet)

public:
    static constexpr int sheetWidth = 560;

    ClientSetupSheet(const ViewEnv& env, GoogleClientHost& host, std::function<void()> close,
                     QWidget* parent = nullptr);

    // The sheet in its frame over `window`; Escape closes it as Cancel does.
    static SheetFrame* present(const ViewEnv& env, GoogleClientHost& host, std::function<void()> close,
                               QWidget* window);

    // A still picture's state: an ID typed, a problem and a refused keep.
    void showSample(const QString& id, std::optional<RcloneKit::GoogleClientProblem> problem, bool notKept);

    // The sentence under the fields, from the problem first, then a refused keep or removal.
    static std::optional<QString> problemLine(std::optional<RcloneKit::GoogleClientProblem> problem,
                                              bool notKept, bool notRemoved);

    const QString& idText() const { return m_idText; }
    const QString& secretText() const { return m_secretText; }
    const std::optional<RcloneKit::GoogleClientProblem>& problem() const { return m_problem; }
    bool confirmingRemove() const { return m_confirmingRemove; }
    bool saving() const { return m_saving; }
    bool notKept() const { return m_notKept; }
    bool notRemoved() const { return m_notRemoved; }
    bool canSave() const;

    // What the controls do, for tests and the keyboard alike.
    void typeID(const QString& text);
    void typeSecret(const QString& text);
    void save();
    void keep(RcloneKit::GoogleClient client);
    void askRemove();
    void keepClient();
    void remove();
    // Takes Google's file at `address`, read off the main thread.
    void take(const QUrl& address);
    void choose();
    void cancel();

    ClientDropWell* dropWell() const { return m_well; }
    BrandField* idField() const { return m_id; }
    BrandField* secretField() const { return m_secret; }
    WarningLine* problemRow() const { return m_problemRow; }
    CapsButton* removeButton() const { return m_remove; }
    CapsButton* confirmButton() const { return m_confirm; }
    CapsButton* keepButton() const { return m_keep; }
    CapsButton* cancelButton() const { return m_cancel; }
    CapsButton* saveButton() const { return m_save; }

private:
    void setProblem(RcloneKit::GoogleClientProblem problem);
    void clearNotes();
    void follow();
    static QCoro::Task<void> keeping(GoogleClientHost& host, RcloneKit::GoogleClient client,
                                     QPointer<ClientSetupSheet> sheet);
    static QCoro::Task<void> removing(GoogleClientHost& host, QPointer<ClientSetupSheet> sheet);
    static QCoro::Task<void> taking(RcloneKit::ContinuousClock& clock, QUrl address,
                                    QPointer<ClientSetupSheet> sheet);

    ViewEnv m_env;
    GoogleClientHost& m_host;
    std::function<void()> m_close;
    QString m_idText;
    QString m_secretText;
    std::optional<RcloneKit::GoogleClientProblem> m_problem;
    bool m_confirmingRemove = false;
    bool m_saving = false;
    bool m_notKept = false;
    bool m_notRemoved = false;
    ClientDropWell* m_well = nullptr;
    BrandField* m_id = nullptr;
    BrandField* m_secret = nullptr;
    WarningLine* m_problemRow = nullptr;
    CapsButton* m_remove = nullptr;
    CapsButton* m_confirm = nullptr;
    CapsButton* m_keep = nullptr;
    CapsButton* m_cancel = nullptr;
    CapsButton* m_save = nullptr;
};

} // namespace Ferrow
