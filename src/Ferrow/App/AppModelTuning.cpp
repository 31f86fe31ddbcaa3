/*
 * Connects the tuning model to the root model and books transferred bytes against the daily quota
 * of an account. The quota is kept by account key rather than by remote name, so remotes that
 * share a key share one count.
 */
#include "Ferrow/App/AppModel.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"

#include <algorithm>

using namespace RcloneKit;

namespace Ferrow {

void AppModel::wireTune()
{
    m_tune = std::make_unique<TuneModel>(*this);
    connect(m_tune.get(), &TuneModel::changed, this, &AppModel::changed);
    // Every load, so that a load that found no remotes yet leaves the carry to a later one.
    connect(m_catalogue.get(), &RemoteCatalogue::loaded, this,
            [this] { TuneModel::carryOnce(*m_settings, remotes()); });
}

void AppModel::countTune(const QString& remote, qint64 uploaded, qint64 downloaded)
{
    const QList<Remote>& all = remotes();
    const auto found =
        std::find_if(all.begin(), all.end(), [&](const Remote& r) { return r.name == remote; });
    // A remote that is not listed, or whose type has no daily limit, has nothing to book.
    if (found == all.end() || !dailyLimit(found->type))
        return;
    const auto factsFound = facts().constFind(found->name);
    const std::optional<RemoteFacts> known =
        factsFound == facts().cend() ? std::nullopt : std::optional<RemoteFacts>(*factsFound);
    const std::optional<QString> label = RemoteDirectory::accountLabel(
        *found, known, m_settings->accountNames(), m_settings->detectedAccounts());
    const QString account = RemoteDirectory::accountKey(*found, label);
    const QDateTime now = m_wallClock->now();
    // The start is noted even when both byte counts are 0, and one reading of the clock dates all
    // the entries.
    m_quota->noteTransferStart(account, now);
    if (uploaded > 0)
        m_quota->add(uploaded, account, now);
    if (downloaded > 0)
        m_quota->addDownload(downloaded, account, now);
}

} // namespace Ferrow
