#pragma once

#include <QString>
#include <optional>
#include <type_traits>
#include <variant>

namespace RcloneKit {

// What a failure text of rclone means, decided from fixed word lists. The transfer engine and the
// diagnostics ask it about single messages; failed runs get it through `RcloneError::interpret`.
class RcloneCause {
public:
    struct SignInExpired {
        std::optional<QString> remote;
        bool operator==(const SignInExpired&) const = default;
    };
    struct ClientRefused {
        std::optional<QString> remote;
        bool operator==(const ClientRefused&) const = default;
    };
    struct ChecksumMismatch {
        std::optional<QString> remote;
        bool operator==(const ChecksumMismatch&) const = default;
    };
    struct Offline {
        bool operator==(const Offline&) const = default;
    };

    // In declaration order; the index is the case.
    using Case = std::variant<SignInExpired, ClientRefused, ChecksumMismatch, Offline>;

    explicit RcloneCause(Case c) : m_case(std::move(c)) {}
    // A case converts to the cause like an enum value does.
    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, Case> && std::is_constructible_v<Case, T>) RcloneCause(T c)
        : m_case(Case(std::move(c)))
    {}

    static RcloneCause signInExpired(std::optional<QString> remote = {})
    {
        return SignInExpired{std::move(remote)};
    }
    static RcloneCause clientRefused(std::optional<QString> remote = {})
    {
        return ClientRefused{std::move(remote)};
    }
    static RcloneCause checksumMismatch(std::optional<QString> remote = {})
    {
        return ChecksumMismatch{std::move(remote)};
    }
    static RcloneCause offline() { return Offline{}; }

    // The cause of a failure text, or none when it matches no word list.
    static std::optional<RcloneCause> of(const QString& text);
    // The remote a sign-in failure names ("config reconnect gd:", "file system for \"gd:…\"").
    static std::optional<QString> remoteName(const QString& text);

    const Case& kind() const { return m_case; }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_case); }
    template <typename T> const T* as() const { return std::get_if<T>(&m_case); }

    QString sentence() const;
    // The journal's word: "sign_in_expired", "client_refused", "checksum_mismatch", "offline".
    QString word() const;
    bool isSignIn() const { return is<SignInExpired>() || is<ClientRefused>(); }

    bool operator==(const RcloneCause& other) const = default;

private:
    Case m_case;
};

} // namespace RcloneKit
