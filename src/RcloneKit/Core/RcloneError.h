#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>

namespace RcloneKit {

// Sentences for rclone's documented exit statuses, for a failure where rclone said nothing useful.
namespace ExitCodes {
QString explain(int status);
}

// The one error of every rclone caller. Each case carries the sentence the user sees; which case a
// failed run becomes is decided in one place (`interpret`).
class RcloneError final : public std::exception {
public:
    struct CouldNotStart {
        QString text;
        bool operator==(const CouldNotStart&) const = default;
    };
    struct Failed {
        int status = 0;
        QString message;
        bool operator==(const Failed&) const = default;
    };
    struct SignInExpired {
        std::optional<QString> remote;
        bool operator==(const SignInExpired&) const = default;
    };
    struct ClientRefused {
        std::optional<QString> remote;
        bool operator==(const ClientRefused&) const = default;
    };
    struct Unreadable {
        QString what;
        bool operator==(const Unreadable&) const = default;
    };
    struct ConfigMissing {
        QString path;
        bool operator==(const ConfigMissing&) const = default;
    };
    struct NotInstalled {
        bool operator==(const NotInstalled&) const = default;
    };
    struct PasswordNeeded {
        bool operator==(const PasswordNeeded&) const = default;
    };
    struct PasswordWrong {
        bool operator==(const PasswordWrong&) const = default;
    };
    struct Offline {
        bool operator==(const Offline&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };

    // In declaration order; the index is the case.
    using Case = std::variant<CouldNotStart, Failed, SignInExpired, ClientRefused, Unreadable, ConfigMissing,
                              NotInstalled, PasswordNeeded, PasswordWrong, Offline, Cancelled>;

    explicit RcloneError(Case c);
    // A case converts to the error like an enum value does.
    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, Case> && std::is_constructible_v<Case, T>) RcloneError(T c)
        : RcloneError(Case(std::move(c)))
    {}

    static RcloneError couldNotStart(QString text) { return CouldNotStart{std::move(text)}; }
    static RcloneError failed(int status, QString message) { return Failed{status, std::move(message)}; }
    static RcloneError signInExpired(std::optional<QString> remote = {})
    {
        return SignInExpired{std::move(remote)};
    }
    static RcloneError clientRefused(std::optional<QString> remote = {})
    {
        return ClientRefused{std::move(remote)};
    }
    static RcloneError unreadable(QString what) { return Unreadable{std::move(what)}; }
    static RcloneError configMissing(QString path) { return ConfigMissing{std::move(path)}; }
    static RcloneError notInstalled() { return NotInstalled{}; }
    static RcloneError passwordNeeded() { return PasswordNeeded{}; }
    static RcloneError passwordWrong() { return PasswordWrong{}; }
    static RcloneError offline() { return Offline{}; }
    static RcloneError cancelled() { return Cancelled{}; }

    const Case& kind() const { return m_case; }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_case); }
    template <typename T> const T* as() const { return std::get_if<T>(&m_case); }

    // The sentence the user sees (never empty).
    QString errorDescription() const;
    const char* what() const noexcept override;

    bool operator==(const RcloneError& other) const { return m_case == other.m_case; }

    // The text with its first character in upper case.
    static QString sentence(const QString& text);

    struct ReasonAndFile {
        QString reason;
        std::optional<QString> file;
        bool operator==(const ReasonAndFile&) const = default;
    };
    // Splits a per-file failure line into its reason and the file it names, for display.
    static ReasonAndFile reasonFirst(const QString& line);

    // The case a finished run with a non-zero status was: a locked or wrongly unlocked
    // configuration, an expired sign-in, a refused client, no network, or a plain failure carrying
    // the one line of rclone's error output that best explains it. `passwordGiven` says whether a
    // configuration password was handed to rclone for the run.
    static RcloneError interpret(int status, const QString& stderrText, bool passwordGiven);
    // The configuration file rclone reported as not found, from a run's error output.
    static std::optional<QString> missingConfig(const QString& stderrText);

    // The journal's word for the case ("could_not_start", "failed", "sign_in_expired", …): the values a
    // case carries never enter it.
    QString word() const;

private:
    Case m_case;
    QByteArray m_what;
};

} // namespace RcloneKit
