#include "RcloneKit/Updates/UpdateFailure.h"

namespace RcloneKit {

UpdateFailure::UpdateFailure(Case c, int status, QString text, QString got)
    : m_case(c), m_status(status), m_text(std::move(text)), m_got(std::move(got)), m_what(plain().toUtf8())
{}

QString UpdateFailure::plain() const
{
    switch (m_case) {
    case Case::siteError:
        return QStringLiteral("The download site had a problem (code %1).").arg(m_status);
    case Case::notPublishedYet:
        return QStringLiteral("Version ") + m_text + QStringLiteral(" is not on the download site yet.");
    case Case::engineFailed:
        return QStringLiteral("rclone's own updater failed: ") + m_text +
               (m_text.endsWith(u'.') ? QString() : QStringLiteral("."));
    case Case::wrongVersion:
        return QStringLiteral("The new rclone says it is version ") + m_got + QStringLiteral(", not ") +
               m_text + QStringLiteral(".");
    case Case::skippedVersion:
        return QStringLiteral("Version ") + m_text +
               QStringLiteral(" did not pass the checks last time, so it is being skipped for now.");
    case Case::offline:
        return QStringLiteral("No internet connection.");
    case Case::timedOut:
        return QStringLiteral("The download site did not answer in time.");
    case Case::unreadableVersionFile:
        return QStringLiteral(
            "The download site's answer was not what was expected. A Wi-Fi sign-in page may be in the way.");
    case Case::insecureRedirect:
        return QStringLiteral("The download site sent us somewhere unsafe, so it was stopped.");
    case Case::tooBig:
        return QStringLiteral("The download was larger than expected and was stopped.");
    case Case::checksumMissing:
        return QStringLiteral("The download site's checksum list has no entry for this file.");
    case Case::checksumMismatch:
        return QStringLiteral("The download did not match its checksum and was thrown away.");
    case Case::signatureRefused:
        return QStringLiteral("rclone's own check refused the signature on this download.");
    case Case::engineSavedNothing:
        return QStringLiteral("rclone's own updater did not save a file.");
    case Case::wrongContents:
        return QStringLiteral("The download did not hold the rclone program.");
    case Case::doesNotRun:
        return QStringLiteral("The new rclone would not start, so the old one was kept.");
    case Case::wrongArch:
        return QStringLiteral("The new rclone is built for another kind of computer.");
    case Case::cannotSave:
        return QStringLiteral("The new rclone could not be saved. The disk may be full or locked.");
    case Case::noReleaseKey: {
        const QString cannot = QStringLiteral(
            "This build cannot update rclone: it holds no release key to check a download with.");
        // Under the system's own prefix (not /usr/local) a program comes from the system's packages.
        const bool packaged = (m_text.startsWith(QStringLiteral("/usr/")) &&
                               !m_text.startsWith(QStringLiteral("/usr/local/"))) ||
                              m_text.startsWith(QStringLiteral("/bin/"));
        return packaged
                   ? cannot + QStringLiteral(" The rclone in use is kept current by the system's packages.")
                   : cannot;
    }
    }
    return {};
}

QString UpdateFailure::word() const
{
    return RcloneKit::word(m_case);
}

UpdateFailure::Retry UpdateFailure::retry() const
{
    switch (m_case) {
    case Case::siteError:
    case Case::notPublishedYet:
    case Case::offline:
    case Case::timedOut:
    case Case::unreadableVersionFile:
        return Retry::soon;
    case Case::engineFailed:
    case Case::insecureRedirect:
    case Case::tooBig:
    case Case::engineSavedNothing:
    case Case::cannotSave:
    // Not the version's fault: a newer rclone here, able to check it, may come any day.
    case Case::noReleaseKey:
        return Retry::later;
    case Case::wrongVersion:
    case Case::skippedVersion:
    case Case::checksumMissing:
    case Case::checksumMismatch:
    case Case::signatureRefused:
    case Case::wrongContents:
    case Case::doesNotRun:
    case Case::wrongArch:
        return Retry::blocked;
    }
    return Retry::later;
}

bool UpdateFailure::isIntegrity() const
{
    switch (m_case) {
    case Case::wrongVersion:
    case Case::insecureRedirect:
    case Case::tooBig:
    case Case::checksumMissing:
    case Case::checksumMismatch:
    case Case::signatureRefused:
    case Case::wrongContents:
    case Case::doesNotRun:
    case Case::wrongArch:
        return true;
    default:
        return false;
    }
}

UpdateFailure UpdateFailure::from(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UpdateFailure& failure) {
        return failure;
    } catch (const std::exception& other) {
        QString text = QString::fromUtf8(other.what());
        if (text.size() > 140)
            text.truncate(text.at(139).isHighSurrogate() ? 139 : 140);
        return engineFailed(text);
    } catch (...) {
        return engineFailed(QStringLiteral("An unknown error"));
    }
}

UpdateFailure UpdateFailure::from(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return UpdateFailure(Case::timedOut);
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return UpdateFailure(Case::insecureRedirect);
    default:
        // Refused, closed, unknown hosts, lost sessions and everything else read as no connection.
        return UpdateFailure(Case::offline);
    }
}

} // namespace RcloneKit
