/*
 * Stands in for the application around a comparison, so tests can run a comparison model without
 * the real program. Most answers come straight from public fields that a test sets beforehand,
 * while calls that would reach the user are recorded for checking afterwards. Settings rest on an
 * in-memory store, and the task owner runs the work.
 */
#pragma once

#include "Ferrow/Compare/CompareHost.h"
#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/TaskOwner.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <memory>

namespace FerrowTest {

// A desktop that only records what it was asked to open and show.
class RecordingDesktop final : public Ferrow::Desktop {
public:
    void open(const QString& path) override { opened.append(path); }
    void reveal(const QString& path) override { revealed.append(path); }
    QStringList opened;
    QStringList revealed;
};

// The root model as a comparison sees it, everything in memory; it counts the comparisons it hears of.
class CompareTestHost final : public Ferrow::CompareHost {
public:
    CompareTestHost()
        : store(std::make_shared<Ferrow::MemoryStore>()),
          appSettings(std::make_unique<Ferrow::AppSettings>(store)),
          reports(data.filePath(QStringLiteral("Ferrow/Reports")))
    {}
    // This body runs before any member is destroyed, so tasks still being drained can use the
    // settings, lists and desktop.
    ~CompareTestHost() override { owner.drain(); }

    Ferrow::AppSettings& settings() const override { return *appSettings; }
    std::optional<RcloneKit::RcloneService> service() const override { return rclone; }
    const QList<RcloneKit::Remote>& remotes() const override { return remoteList; }
    QStringList remotesWithSharedWithMe() const override { return {}; }
    bool clientSwitchRunning() const override { return switchRunning; }
    const QSet<QString>& switching() const override { return switched; }
    QString reportsFolder() const override { return reports; }
    void comparisonStarted() override
    {
        ++running;
        ++started;
    }
    void comparisonEnded() override
    {
        // An end without a start leaves running at 0, yet still counts: one start and two ends
        // give running 0, started 1, ended 2.
        running = std::max(0, running - 1);
        ++ended;
    }
    int comparisons() const override { return running; }
    RcloneKit::TaskOwner& tasks() override { return owner; }
    Ferrow::Desktop& desktop() override { return recordingDesktop; }
    std::optional<QString> chooseFolder(const std::optional<QString>& startingAt) override
    {
        // Requests without a starting folder are recorded too, so the list's size is the number of
        // times the picker was asked for.
        pickerOpenedAt.append(startingAt);
        return chosenFolder;
    }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    void addRemote(const QString& name, const QString& type = QStringLiteral("local"))
    {
        remoteList.append(RcloneKit::Remote{name, type, std::nullopt});
    }

    // Members initialise in declaration order: store must precede appSettings, and data must
    // precede reports, because each is used to build the other.
    std::shared_ptr<Ferrow::MemoryStore> store;
    std::unique_ptr<Ferrow::AppSettings> appSettings;
    QTemporaryDir data;
    QString reports;
    std::optional<RcloneKit::RcloneService> rclone;
    QList<RcloneKit::Remote> remoteList;
    bool switchRunning = false;
    QSet<QString> switched;
    int running = 0;
    int started = 0;
    int ended = 0;
    RecordingDesktop recordingDesktop;
    std::optional<QString> chosenFolder;
    QList<std::optional<QString>> pickerOpenedAt;
    RcloneKit::TaskOwner owner;
};

} // namespace FerrowTest
