#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>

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

} // namespace FerrowTest
