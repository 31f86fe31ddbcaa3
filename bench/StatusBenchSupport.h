#pragma once

// The host a status panel benchmark shows its panel over: a queue, a task center and the clocks, with
// no questions and no desktop.
#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/StatusViews/ClashQuestions.h"
#include "Ferrow/StatusViews/StatusHost.h"
#include "Ferrow/Uploads/UploadTaskCenter.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/TransferQueue.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace StatusBench {

class NoQuestions final : public Ferrow::ClashQuestions {
public:
    qint64 count() const override { return 0; }
    QStringList names(int) const override { return {}; }
    void answer(bool, bool) override {}
};

class NoDesktop final : public Ferrow::Desktop {
public:
    void open(const QString&) override {}
    void reveal(const QString&) override {}
};

class Host final : public Ferrow::StatusHost {
public:
    RcloneKit::TransferQueue& queue() const override { return *transfers; }
    Ferrow::ClashQuestions& clashes() const override { return questions; }
    Ferrow::AppSettings& settings() const override { return *appSettings; }
    Ferrow::Desktop& desktop() const override { return files; }
    const RcloneKit::WallClock& wallClock() const override { return manual.wall(); }
    RcloneKit::ContinuousClock& clock() const override { return manual; }
    void setShowTransfers(bool) override {}
    Ferrow::UploadTaskCenter* uploadTasks() const override { return center.get(); }

    mutable RcloneKit::ManualClock manual;
    std::unique_ptr<Ferrow::AppSettings> appSettings =
        std::make_unique<Ferrow::AppSettings>(std::make_shared<Ferrow::MemoryStore>());
    std::unique_ptr<RcloneKit::TransferQueue> transfers =
        std::make_unique<RcloneKit::TransferQueue>(RcloneKit::TransferJob::Clocks{&manual.wall(), &manual});
    mutable NoQuestions questions;
    mutable NoDesktop files;
    std::unique_ptr<Ferrow::UploadTaskCenter> center =
        std::make_unique<Ferrow::UploadTaskCenter>(manual.wall());
};

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace StatusBench
