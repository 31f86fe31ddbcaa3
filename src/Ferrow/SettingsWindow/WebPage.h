#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/WebControl/WebFolderChoice.h"
#include "RcloneKit/WebControl/WebControlState.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace Ferrow {

class BrandLabel;
class BrandToggle;
class CapsButton;
class FactRow;
class IconButton;
class SettingsHost;
class SettingsSection;
class WebControlModel;

// One folder the web page may upload from: its name over its path, each on one line and cut in the
// middle, and a button that stops the sharing. The row's tip gives the whole path.
class WebFolderRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebFolderRow)

public:
    static constexpr int minimumHeight = 50;

    WebFolderRow(const ViewEnv& env, WebFolderChoice choice, std::function<void()> remove,
                 QWidget* parent = nullptr);

    const WebFolderChoice& choice() const { return m_choice; }
    BrandLabel* labelText() const { return m_label; }
    BrandLabel* pathText() const { return m_path; }
    IconButton* removeButton() const { return m_remove; }
    // What hovering anywhere on the row shows below it.
    static QString tipText(const WebFolderChoice& choice);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WebFolderChoice m_choice;
    BrandLabel* m_label = nullptr;
    BrandLabel* m_path = nullptr;
    IconButton* m_remove = nullptr;
};

// The Web page: the switch of remote control from the owner's web page, whether this computer is
// linked and in touch, its pairing code and the link that opens the page with it, the hour-long
// "Allow every file and folder" mode, the folders the page may upload from and the forgetting of web
// access. It holds no web-control logic: it shows the web control model and two settings as they
// change and hands every click to the model; without a model the clicks that need one do nothing.
class WebPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebPage)

public:
    WebPage(const ViewEnv& env, SettingsHost& host, QWidget* parent = nullptr);

    // The status line for the engine's state and the setting "webControlOn"; a build that cannot reach
    // the cloud project says so instead of "Off" or "Starting".
    static QString statusText(const RcloneKit::WebControlState& state, bool settingOn, bool available = true);

    QList<SettingsSection*> sections() const;
    BrandToggle* remoteToggle() const { return m_remote; }
    BrandToggle* allFilesToggle() const { return m_allFiles; }
    // The rows "Status", "Code" and "Not added"; each exists always and shows only while it applies.
    FactRow* statusRow() const { return m_status; }
    FactRow* codeRow() const { return m_code; }
    FactRow* problemRow() const { return m_problem; }
    CapsButton* linkButton() const { return m_link; }
    CapsButton* pairAgainButton() const { return m_pairAgain; }
    CapsButton* addButton() const { return m_add; }
    CapsButton* forgetButton() const { return m_forget; }
    CapsButton* confirmButton() const { return m_confirm; }
    CapsButton* keepButton() const { return m_keep; }
    QList<WebFolderRow*> folderRows() const { return m_rows; }
    bool confirmingForget() const { return m_confirmingForget; }
    // Why the last folder picked was not added; none once added or the list changed.
    const std::optional<QString>& folderProblem() const { return m_folderProblem; }

    // Asks for a folder and hands it to the model; a cancelled dialog changes nothing.
    void addFolder();

private:
    WebControlModel* model() const;
    RcloneKit::WebControlState state() const;
    // A build without the web service: every control that would need it is off limits.
    bool unavailable() const;
    void showRemote();
    void showAvailability();
    void showState();
    void showAllFiles();
    void showFolders();
    void showProblem();
    void showConfirmation();
    void setConfirming(bool confirming);

    ViewEnv m_env;
    SettingsHost& m_host;
    QPointer<WebControlModel> m_model;
    bool m_confirmingForget = false;
    std::optional<QString> m_folderProblem;
    QList<WebFolderChoice> m_folders;
    bool m_foldersRead = false;

    QVBoxLayout* m_column = nullptr;
    BrandToggle* m_remote = nullptr;
    FactRow* m_status = nullptr;
    FactRow* m_code = nullptr;
    QWidget* m_linkRow = nullptr;
    CapsButton* m_link = nullptr;
    CapsButton* m_pairAgain = nullptr;
    BrandToggle* m_allFiles = nullptr;
    QWidget* m_rowsBox = nullptr;
    QVBoxLayout* m_rowsColumn = nullptr;
    QList<WebFolderRow*> m_rows;
    FactRow* m_problem = nullptr;
    CapsButton* m_add = nullptr;
    CapsButton* m_forget = nullptr;
    QWidget* m_confirmRow = nullptr;
    CapsButton* m_confirm = nullptr;
    CapsButton* m_keep = nullptr;
};

} // namespace Ferrow
