#pragma once

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Brand/WindowChrome.h"
#include "Ferrow/Services/Desktop.h"
#include "Ferrow/Settings/AppSettings.h"
#include "Ferrow/Settings/MemoryStore.h"
#include "Ferrow/StatusViews/ClashQuestions.h"
#include "Ferrow/StatusViews/StatusHost.h"
#include "RcloneKit/Async/ManualClock.h"
#include "RcloneKit/Transfer/TransferQueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QStringList>
#include <functional>
#include <memory>

namespace StatusTest {

inline void brand()
{
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    Ferrow::WindowChrome::applyLook(app);
    Ferrow::Fonts::registerAll();
}

inline Ferrow::ViewEnv stillEnv(bool narrow = true)
{
    Ferrow::ViewEnv env;
    env.reduceMotion = true;
    env.narrowRows = narrow;
    return env;
}

// Open questions made by hand: names in order, and every answer given.
class HandQuestions final : public Ferrow::ClashQuestions {
public:
    QStringList all;
    struct Answer {
        bool replace;
        bool remember;
        bool operator==(const Answer&) const = default;
    };
    QList<Answer> answers;

    qint64 count() const override { return all.size(); }
    QStringList names(int limit) const override { return all.mid(0, limit); }
    void answer(bool replace, bool remember) override
    {
        answers.append({replace, remember});
        all.clear();
        emit changed();
    }
    void set(QStringList names)
    {
        all = std::move(names);
        emit changed();
    }
};

class RecordingDesktop final : public Ferrow::Desktop {
public:
    QStringList revealed;
    QStringList opened;
    void open(const QString& path) override { opened.append(path); }
    void reveal(const QString& path) override { revealed.append(path); }
};

// The panel's surroundings: a real queue on a manual clock, settings in memory, hand-made questions.
class Host final : public Ferrow::StatusHost {
public:
    Host()
        : settingsStore(std::make_shared<Ferrow::MemoryStore>()),
          appSettings(std::make_unique<Ferrow::AppSettings>(settingsStore)),
          transfers(std::make_unique<RcloneKit::TransferQueue>(
              RcloneKit::TransferJob::Clocks{&manual.wall(), &manual}))
    {}

    RcloneKit::TransferQueue& queue() const override { return *transfers; }
    Ferrow::ClashQuestions& clashes() const override { return questions; }
    Ferrow::AppSettings& settings() const override { return *appSettings; }
    Ferrow::Desktop& desktop() const override { return files; }
    const RcloneKit::WallClock& wallClock() const override
    {
        return const_cast<RcloneKit::ManualClock&>(manual).wall();
    }
    RcloneKit::ContinuousClock& clock() const override { return const_cast<RcloneKit::ManualClock&>(manual); }
    void setShowTransfers(bool shown) override { showTransfers = shown; }
    Ferrow::UploadTaskCenter* uploadTasks() const override { return tasks; }
    Ferrow::StatusLinkModel* statusLinks() const override { return links; }

    RcloneKit::ManualClock manual{QDateTime(QDate(2026, 12, 18), QTime(9, 30), QTimeZone::utc())};
    std::shared_ptr<Ferrow::MemoryStore> settingsStore;
    std::unique_ptr<Ferrow::AppSettings> appSettings;
    std::unique_ptr<RcloneKit::TransferQueue> transfers;
    mutable HandQuestions questions;
    mutable RecordingDesktop files;
    bool showTransfers = true;
    // The upload tasks the panel lists besides the jobs; none lists jobs alone.
    Ferrow::UploadTaskCenter* tasks = nullptr;
    // The status links task rows share through; none offers no share.
    Ferrow::StatusLinkModel* links = nullptr;
};

// Gives a widget a width and the height its lines need at that width, as a scroll list would.
inline void fit(QWidget& widget, int width)
{
    widget.resize(width, widget.sizeHint().height());
    widget.show();
    // Twice: the first pass settles the layout's caches, the second reads the height they give.
    for (int pass = 0; pass < 2; ++pass) {
        QCoreApplication::processEvents();
        if (widget.layout()) {
            widget.layout()->invalidate();
            widget.layout()->activate();
        }
        widget.resize(width,
                      widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height());
    }
    QCoreApplication::processEvents();
}

// Spins the event loop until the condition holds or the real time is up.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace StatusTest
