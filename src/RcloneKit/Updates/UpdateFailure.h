#pragma once

#include "RcloneKit/Util/EnumWords.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <exception>

namespace RcloneKit {

// Why a step of keeping the own rclone current failed. Everything the updater calls throws this one
// type, so the updater's state only ever deals with these cases.
class UpdateFailure final : public std::exception {
public:
    enum class Case {
        siteError,
        notPublishedYet,
        engineFailed,
        wrongVersion,
        skippedVersion,
        offline,
        timedOut,
        unreadableVersionFile,
        insecureRedirect,
        tooBig,
        checksumMissing,
        checksumMismatch,
        signatureRefused,
        engineSavedNothing,
        wrongContents,
        doesNotRun,
        wrongArch,
        cannotSave,
        // Nothing here can prove a download: this build holds no release key and no rclone on this
        // computer checks one itself.
        noReleaseKey,
    };

    // When the updater tries again after the failure: in an hour, with the daily rhythm, or not for
    // this version until a week has passed.
    enum class Retry { soon, later, blocked };

    explicit UpdateFailure(Case c) : UpdateFailure(c, 0, {}, {}) {}

    static UpdateFailure siteError(int status) { return UpdateFailure(Case::siteError, status, {}, {}); }
    static UpdateFailure notPublishedYet(QString version)
    {
        return {Case::notPublishedYet, 0, std::move(version), {}};
    }
    static UpdateFailure engineFailed(QString text) { return {Case::engineFailed, 0, std::move(text), {}}; }
    static UpdateFailure wrongVersion(QString expected, QString got)
    {
        return {Case::wrongVersion, 0, std::move(expected), std::move(got)};
    }
    static UpdateFailure skippedVersion(QString version)
    {
        return {Case::skippedVersion, 0, std::move(version), {}};
    }
    static UpdateFailure cannotSave() { return UpdateFailure(Case::cannotSave); }
    // `inUse` is the program that stays, when there is one.
    static UpdateFailure noReleaseKey(QString inUse = {})
    {
        return {Case::noReleaseKey, 0, std::move(inUse), {}};
    }

    Case kind() const { return m_case; }
    // The HTTP status of `siteError`.
    int status() const { return m_status; }
    // The version of `notPublishedYet` and `skippedVersion`, rclone's text of `engineFailed`, the
    // expected version of `wrongVersion`, the program in use of `noReleaseKey`.
    const QString& text() const { return m_text; }
    // The version the new program reported, for `wrongVersion`.
    const QString& got() const { return m_got; }

    // The complete sentence the user sees.
    QString plain() const;
    // The journal's word for the case; the values a case carries never enter it.
    QString word() const;
    Retry retry() const;
    // Whether the case is a failed check of what was downloaded (rather than trouble in reaching it).
    bool isIntegrity() const;

    // Any error thrown during an update pass: an UpdateFailure as it is, a network error by its code,
    // anything else as `engineFailed` with the first 140 characters of its text.
    static UpdateFailure from(const std::exception_ptr& error);
    static UpdateFailure from(QNetworkReply::NetworkError error);
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const UpdateFailure& other) const
    {
        return m_case == other.m_case && m_status == other.m_status && m_text == other.m_text &&
               m_got == other.m_got;
    }

private:
    UpdateFailure(Case c, int status, QString text, QString got);

    Case m_case;
    int m_status;
    QString m_text;
    QString m_got;
    QByteArray m_what;
};

// The journal's words.
inline std::span<const EnumWord<UpdateFailure::Case>> enumWords(UpdateFailure::Case)
{
    using enum UpdateFailure::Case;
    static constexpr EnumWord<UpdateFailure::Case> words[] = {
        {siteError, "site_error"},
        {notPublishedYet, "not_published_yet"},
        {engineFailed, "engine_failed"},
        {wrongVersion, "wrong_version"},
        {skippedVersion, "skipped_version"},
        {offline, "offline"},
        {timedOut, "timed_out"},
        {unreadableVersionFile, "unreadable_version_file"},
        {insecureRedirect, "insecure_redirect"},
        {tooBig, "too_big"},
        {checksumMissing, "checksum_missing"},
        {checksumMismatch, "checksum_mismatch"},
        {signatureRefused, "signature_refused"},
        {engineSavedNothing, "engine_saved_nothing"},
        {wrongContents, "wrong_contents"},
        {doesNotRun, "does_not_run"},
        {wrongArch, "wrong_arch"},
        {cannotSave, "cannot_save"},
        {noReleaseKey, "no_release_key"},
    };
    return words;
}

} // namespace RcloneKit
