#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <optional>

namespace FerrowTest {

// Drives the event loop until `done()` holds or `limit` has passed; gives `done()` at the end.
template <typename Done> bool spinUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!done())
            QThread::usleep(200);
    }
    return done();
}

// Runs the application's event loop until something in it ends the loop, or `limit` has passed;
// gives the loop's exit status, none when the limit ended it.
inline std::optional<int> execFor(std::chrono::milliseconds limit)
{
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(limit);
    const int status = QCoreApplication::exec();
    return timedOut ? std::nullopt : std::optional<int>(status);
}

} // namespace FerrowTest
