#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/GoogleClient/ClientSheet.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class QWidget;

namespace Ferrow {

class ClientSwitchModel;
class GoogleClientHost;
class SheetFrame;

// The one own-client sheet a window shows at a time: opening another replaces it, and closing it (its
// buttons, Escape) clears it. The step guide's Set up gives way to the setup sheet. Each opening of
// the switch sheet makes a new switch run; a run still going from an earlier opening, or when the
// window goes, is stopped first.
class ClientSheets final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientSheets)

public:
    ClientSheets(const ViewEnv& env, GoogleClientHost& host, QWidget* window);
    ~ClientSheets() override;

    // The switch sheet opens only while an own client is set.
    void open(ClientSheet sheet);
    // The run the switch sheet shows, kept after the sheet closes until the next opening.
    const std::shared_ptr<ClientSwitchModel>& switchModel() const { return m_switch; }
    void close();

    const std::optional<ClientSheet>& shown() const { return m_shown; }
    SheetFrame* frame() const { return m_frame.data(); }

signals:
    // Another sheet is shown, or none.
    void shownChanged();

private:
    void show(ClientSheet sheet, SheetFrame* frame);
    void dropFrame();

    ViewEnv m_env;
    GoogleClientHost& m_host;
    QWidget* m_window;
    std::optional<ClientSheet> m_shown;
    QPointer<SheetFrame> m_frame;
    std::shared_ptr<ClientSwitchModel> m_switch;
};

} // namespace Ferrow
