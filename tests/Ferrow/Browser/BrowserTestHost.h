#pragma once

#include "Ferrow/Browser/BrowserHost.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/ManualClock.h"

#include <QHash>
#include <memory>

namespace FerrowTest {

// The root model as a panel sees it, with everything in memory and a manual clock; it records what
// the panel tells it.
class BrowserTestHost final : public Ferrow::BrowserHost {
public:
    BrowserTestHost()
        : store(std::make_shared<Ferrow::MemoryStore>()),
          appSettings(std::make_unique<Ferrow::AppSettings>(store))
    {}

    Ferrow::AppSettings& settings() const override { return *appSettings; }
    std::optional<RcloneKit::RcloneService> service() const override { return rclone; }
    const QList<RcloneKit::Remote>& remotes() const override { return remoteList; }
    const QHash<QString, RcloneKit::RemoteFacts>& facts() const override { return factsTable; }
    bool hasSharedWithMe(const QString& remote) const override { return sharedWithMe.contains(remote); }
    QStringList remotesWithSharedWithMe() const override
    {
        return QStringList(sharedWithMe.begin(), sharedWithMe.end());
    }
    std::optional<RcloneKit::AccountFailure> accountProblem(const RcloneKit::Remote& remote) const override
    {
        const auto found = problems.constFind(remote.name);
        return found == problems.cend() ? std::nullopt : std::optional<RcloneKit::AccountFailure>(*found);
    }
    void noteSignInExpired(const QString& remote, const RcloneKit::AccountFailure& why) override
    {
        expired.append({remote, why});
    }
    void noteSignInWorks(const QString& remote) override { works.append(remote); }
    const QSet<QString>& renewedSignIns() const override { return renewed; }
    void askForConfigPassword(bool wrong) override
    {
        passwordAsked = wrong ? QStringLiteral("wrong") : QStringLiteral("needed");
    }
    RcloneKit::ContinuousClock& clock() const override { return manualClock; }
    // Records where each dialog opened and answers `chosenFolder` (none: the user cancelled).
    std::optional<QString> chooseFolder(const std::optional<QString>& startingAt) override
    {
        pickerOpenedAt.append(startingAt);
        return chosenFolder;
    }
    // Records where each upload dialog opened and for what, and answers `chosenItems`.
    QList<QUrl> chooseItems(const std::optional<QString>& startingAt, const QString& prompt,
                            Ferrow::Pickers::Items items) override
    {
        itemsPickerOpened.append({startingAt, prompt, items});
        return chosenItems;
    }
    std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>& items,
                                        const RcloneKit::RemoteLocation& into,
                                        const std::optional<QUuid>&) const override
    {
        uploadAsked.append({items, into});
        return uploadRefusal;
    }
    void scheduleUpload(const RcloneKit::UploadSpec& spec, std::optional<double> after) override
    {
        scheduled.append({spec, after});
    }
    RcloneKit::TransferQueue* transferQueue() const override { return queue.get(); }
    void copyKeepingWhatIsThere(const QList<RcloneKit::JobPlan>& plans) override
    {
        copied.append(plans);
        if (queue)
            queue->add(plans, false);
    }
    QCoro::Task<std::optional<QString>> whyNotDownload(QList<RcloneKit::RemoteEntry> entries,
                                                       QString folder) const override
    {
        roomAsked.append({entries.size(), folder});
        roomEntries.append(entries);
        co_return noRoom;
    }
    QList<RcloneKit::RemoteLocation> landingNow() const override { return landing; }
    void setShowTransfers(bool shown) override { transfersShown = shown; }

    void addRemote(const QString& name, const QString& type = QStringLiteral("local"))
    {
        remoteList.append(RcloneKit::Remote{name, type, std::nullopt});
    }

    std::shared_ptr<Ferrow::MemoryStore> store;
    std::unique_ptr<Ferrow::AppSettings> appSettings;
    std::optional<RcloneKit::RcloneService> rclone;
    QList<RcloneKit::Remote> remoteList;
    QHash<QString, RcloneKit::RemoteFacts> factsTable;
    QSet<QString> sharedWithMe;
    QHash<QString, RcloneKit::AccountFailure> problems;
    QList<QPair<QString, RcloneKit::AccountFailure>> expired;
    QStringList works;
    QSet<QString> renewed;
    std::optional<QString> passwordAsked;
    std::optional<QString> chosenFolder;
    QList<std::optional<QString>> pickerOpenedAt;
    mutable RcloneKit::ManualClock manualClock;
    // Made by the tests that queue jobs.
    std::unique_ptr<RcloneKit::TransferQueue> queue;
    QList<QList<RcloneKit::JobPlan>> copied;
    mutable QList<QPair<qsizetype, QString>> roomAsked;
    mutable QList<QList<RcloneKit::RemoteEntry>> roomEntries;
    std::optional<QString> noRoom;
    QList<RcloneKit::RemoteLocation> landing;
    bool transfersShown = false;

    struct ItemsPicker {
        std::optional<QString> startingAt;
        QString prompt;
        Ferrow::Pickers::Items items;
    };
    QList<ItemsPicker> itemsPickerOpened;
    QList<QUrl> chosenItems;
    mutable QList<QPair<QList<RcloneKit::LocalItem>, RcloneKit::RemoteLocation>> uploadAsked;
    std::optional<QString> uploadRefusal;
    QList<QPair<RcloneKit::UploadSpec, std::optional<double>>> scheduled;
};

} // namespace FerrowTest
