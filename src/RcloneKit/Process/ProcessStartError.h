#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace RcloneKit {

// Thrown when a program cannot be started at all (missing, not executable, no resources). The
// process layer knows nothing of rclone; the service turns this into rclone's own "could not start".
class ProcessStartError final : public std::exception {
public:
    explicit ProcessStartError(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toUtf8()) {}

    // The system's reason, as QProcess words it.
    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_reason;
    QByteArray m_what;
};

} // namespace RcloneKit
