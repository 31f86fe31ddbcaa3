#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/GoogleClient/ClientSheet.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace Ferrow {

class CapsButton;
class FactRow;
class GoogleClientHost;

// The rows of the settings block "Google client ID": whose Google client the Drive remotes sign in
// with, and the buttons that open the step guide, the setup sheet and the switch sheet. It holds no
// state of its own: every text and flag follows the own client and the remotes when they change.
class GoogleClientSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoogleClientSection)

public:
    using Open = std::function<void(ClientSheet)>;

    GoogleClientSection(const ViewEnv& env, GoogleClientHost& host, Open open, QWidget* parent = nullptr);

    // The value of the "In use" row.
    static QString whoseShown(const GoogleClientHost& host);
    // "Switch all", or "Switch all (3)" with three remotes to move.
    static QString switchTitle(int candidates);
    // Why the switch button is off; none while it is on.
    static std::optional<QString> whySwitchIsOff(const GoogleClientHost& host);

    FactRow* inUseRow() const { return m_inUse; }
    CapsButton* guideButton() const { return m_guide; }
    CapsButton* setupButton() const { return m_setup; }
    CapsButton* switchButton() const { return m_switch; }
    // Shown only while the keyring cannot answer.
    CapsButton* tryAgainButton() const { return m_tryAgain; }

    // Draws the rows again from the host's state.
    void refresh();

private:
    ViewEnv m_env;
    GoogleClientHost& m_host;
    Open m_open;
    QVBoxLayout* m_column = nullptr;
    FactRow* m_inUse = nullptr;
    CapsButton* m_tryAgain = nullptr;
    CapsButton* m_guide = nullptr;
    CapsButton* m_setup = nullptr;
    CapsButton* m_switch = nullptr;
};

} // namespace Ferrow
