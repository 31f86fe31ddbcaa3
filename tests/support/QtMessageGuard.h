#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace FerrowTest {

// Fails the running test when Qt warns that a process object was destroyed while its child still
// ran (a child left behind), and collects every Qt message for assertions. One at a time.
class QtMessageGuard {
public:
    QtMessageGuard();
    ~QtMessageGuard();
    QtMessageGuard(const QtMessageGuard&) = delete;
    QtMessageGuard& operator=(const QtMessageGuard&) = delete;

    QStringList messages() const;

private:
    QtMessageHandler m_previous;
};

} // namespace FerrowTest
