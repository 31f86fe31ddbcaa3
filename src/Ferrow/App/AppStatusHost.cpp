/*
 * Hands the status panel what it needs from the root model by passing nearly every call straight
 * on. It owns little more than the desk's questions, whose answers go back to the model.
 */
#include "Ferrow/App/AppStatusHost.h"

#include "Ferrow/App/AppModel.h"
#include "Ferrow/Uploads/UploadTaskStore.h"

namespace Ferrow {

// The host and the answer callback both hold the model by reference, so the model must outlive
// them.
AppStatusHost::AppStatusHost(AppModel& app)
    : m_app(app),
      m_questions(std::make_unique<DeskQuestions>(
          app.clashes(), [&app](bool replace, bool remember) { app.answerClashes(replace, remember); }))
{}

AppStatusHost::~AppStatusHost() = default;

RcloneKit::TransferQueue& AppStatusHost::queue() const
{
    return m_app.queue();
}

AppSettings& AppStatusHost::settings() const
{
    return m_app.settings();
}

Desktop& AppStatusHost::desktop() const
{
    return m_app.desktop();
}

const RcloneKit::WallClock& AppStatusHost::wallClock() const
{
    return m_app.wallClock();
}

RcloneKit::ContinuousClock& AppStatusHost::clock() const
{
    return m_app.clock();
}

void AppStatusHost::setShowTransfers(bool shown)
{
    m_app.setShowTransfers(shown);
}

UploadTaskCenter* AppStatusHost::uploadTasks() const
{
    return &m_app.uploads();
}

StatusLinkModel* AppStatusHost::statusLinks() const
{
    return m_app.statusLinks();
}

std::optional<QString> AppStatusHost::remoteLabel(const QString& remote) const
{
    return m_app.label(remote);
}

std::optional<QString> AppStatusHost::emptyText() const
{
    // The text replaces the usual empty list only when the store reports a closed unread state;
    // any other unread state gives no text here.
    const std::optional<UploadTaskStore::Unread> unread = m_app.uploadStore().unread();
    if (!unread || !unread->closed)
        return std::nullopt;
    return QStringLiteral("Transfers could not be read");
}

} // namespace Ferrow
