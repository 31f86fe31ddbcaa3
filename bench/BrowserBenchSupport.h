#pragma once

// What the two panel benchmarks share: a folder of 100,000 files named as cameras and renders name
// them, a root model the panels lean on with settings in memory, and medians.

#include "Ferrow/Browser/BrowserHost.h"
#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "RcloneKit/Async/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace BrowserBench {

constexpr int kFiles = 100000;

// Half camera names ("DSC_00001.JPG"), half numbered frames ("frame 000001.exr"), each a few bytes.
inline bool makeFolder(const QString& folder, int files = kFiles)
{
    if (::mkdir(folder.toLocal8Bit().constData(), 0700) != 0)
        return false;
    for (int i = 0; i < files; ++i) {
        const QString name = i % 2 == 0 ? QStringLiteral("DSC_%1.JPG").arg(i / 2, 5, 10, QLatin1Char('0'))
                                        : QStringLiteral("frame %1.exr").arg(i / 2, 6, 10, QLatin1Char('0'));
        const QByteArray path = (folder + QLatin1Char('/') + name).toLocal8Bit();
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray body = QByteArray::number(i);
        const bool written = ::write(fd, body.constData(), size_t(body.size())) == body.size();
        ::close(fd);
        if (!written)
            return false;
    }
    return true;
}

// The root model as the panels see it: settings in memory, the rclone given, no remotes' marks.
class Host final : public Ferrow::BrowserHost {
public:
    Host()
        : m_store(std::make_shared<Ferrow::MemoryStore>()),
          m_settings(std::make_unique<Ferrow::AppSettings>(m_store))
    {}

    Ferrow::AppSettings& settings() const override { return *m_settings; }
    std::optional<RcloneKit::RcloneService> service() const override { return rclone; }
    const QList<RcloneKit::Remote>& remotes() const override { return m_remotes; }
    const QHash<QString, RcloneKit::RemoteFacts>& facts() const override { return m_facts; }
    bool hasSharedWithMe(const QString&) const override { return false; }
    QStringList remotesWithSharedWithMe() const override { return {}; }
    std::optional<RcloneKit::AccountFailure> accountProblem(const RcloneKit::Remote&) const override
    {
        return std::nullopt;
    }
    void noteSignInExpired(const QString&, const RcloneKit::AccountFailure&) override {}
    void noteSignInWorks(const QString&) override {}
    const QSet<QString>& renewedSignIns() const override { return m_renewed; }
    void askForConfigPassword(bool) override {}
    RcloneKit::ContinuousClock& clock() const override { return m_clock; }
    std::optional<QString> chooseFolder(const std::optional<QString>&) override { return std::nullopt; }
    QList<QUrl> chooseItems(const std::optional<QString>&, const QString&, Ferrow::Pickers::Items) override
    {
        return {};
    }
    RcloneKit::TransferQueue* transferQueue() const override { return nullptr; }
    void copyKeepingWhatIsThere(const QList<RcloneKit::JobPlan>&) override {}
    QCoro::Task<std::optional<QString>> whyNotDownload(QList<RcloneKit::RemoteEntry>, QString) const override
    {
        co_return std::nullopt;
    }
    QList<RcloneKit::RemoteLocation> landingNow() const override { return {}; }
    std::optional<QString> whyNotUpload(const QList<RcloneKit::LocalItem>&, const RcloneKit::RemoteLocation&,
                                        const std::optional<QUuid>&) const override
    {
        return std::nullopt;
    }
    void scheduleUpload(const RcloneKit::UploadSpec&, std::optional<double>) override {}
    void setShowTransfers(bool) override {}

    std::optional<RcloneKit::RcloneService> rclone;

private:
    std::shared_ptr<Ferrow::MemoryStore> m_store;
    std::unique_ptr<Ferrow::AppSettings> m_settings;
    QList<RcloneKit::Remote> m_remotes;
    QHash<QString, RcloneKit::RemoteFacts> m_facts;
    QSet<QString> m_renewed;
    mutable RcloneKit::BootClock m_clock;
};

// Seconds from go(to:) until the rows hold every entry and the panel has settled.
inline double openSeconds(Ferrow::BrowserModel& panel, const RcloneKit::RemoteLocation& place,
                          qsizetype expected)
{
    QElapsedTimer timer;
    timer.start();
    panel.go(place);
    while (panel.rows().size() != expected || panel.settling() || panel.refreshing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(timer.nsecsElapsed()) / 1e9;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace BrowserBench
