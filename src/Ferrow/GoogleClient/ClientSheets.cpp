/*
 * Keeps at most one sheet frame for a window: open builds the frame asked for, show puts it in
 * place of the one before, and close drops it. The callbacks given to the frames hold a guarded
 * pointer to this object, so one that fires late does nothing. The switch run is held apart from
 * its frame and goes on when the frame is dropped.
 */
#include "Ferrow/GoogleClient/ClientSheets.h"

#include "Ferrow/Brand/Frames.h"
#include "Ferrow/GoogleClient/ClientGuideSheet.h"
#include "Ferrow/GoogleClient/ClientSetupSheet.h"
#include "Ferrow/GoogleClient/ClientSwitchModel.h"
#include "Ferrow/GoogleClient/ClientSwitchSheet.h"
#include "Ferrow/GoogleClient/GoogleClientHost.h"

namespace Ferrow {

ClientSheets::ClientSheets(const ViewEnv& env, GoogleClientHost& host, QWidget* window)
    : QObject(window), m_env(env), m_host(host), m_window(window)
{}

ClientSheets::~ClientSheets()
{
    // stop() only asks: the run's task holds its own shared pointer to the model and winds up
    // after this object has gone.
    dropFrame();
    if (m_switch && m_switch->isRunning())
        m_switch->stop();
}

void ClientSheets::open(ClientSheet sheet)
{
    QPointer<ClientSheets> self(this);
    const auto closing = [self] {
        if (self)
            self->close();
    };
    switch (sheet) {
    case ClientSheet::guide: {
        const auto setUp = [self] {
            if (self)
                self->open(ClientSheet::setup);
        };
        show(sheet, ClientGuideSheet::present(m_env, m_host.desktop(), closing, setUp, m_window));
        break;
    }
    case ClientSheet::setup:
        show(sheet, ClientSetupSheet::present(m_env, m_host, closing, m_window));
        break;
    case ClientSheet::switchAll: {
        const std::optional<RcloneKit::GoogleClient> client = m_host.googleClient();
        // Leaving before show() keeps the present sheet as it is.
        if (!client)
            return;
        if (m_switch && m_switch->isRunning())
            m_switch->stop();
        m_switch = ClientSwitchModel::make(m_host.clientSwitchHost(), *client);
        show(sheet, ClientSwitchSheet::present(m_env, m_switch, closing, m_window));
        break;
    }
    }
}

void ClientSheets::show(ClientSheet sheet, SheetFrame* frame)
{
    dropFrame();
    m_shown = sheet;
    m_frame = frame;
    frame->show();
    emit shownChanged();
}

void ClientSheets::close()
{
    // A second close in a row ends here, without another signal.
    if (!m_shown && !m_frame)
        return;
    dropFrame();
    m_shown.reset();
    emit shownChanged();
}

void ClientSheets::dropFrame()
{
    if (!m_frame)
        return;
    SheetFrame* frame = m_frame.data();
    // Cleared first, so a call that comes back in while the frame hides finds nothing left to
    // drop.
    m_frame.clear();
    // Closing may come from inside the sheet's own button or the frame's rejection: it goes once the
    // event that asked for it is done.
    frame->disconnect(this);
    frame->hide();
    frame->deleteLater();
}

} // namespace Ferrow
