#pragma once

// The web control engine's condition as the application keeps and shows it. Only the engine makes
// these; a state equal to the current one is never entered twice.

#include <QString>
#include <type_traits>
#include <utility>
#include <variant>

namespace RcloneKit {

class WebControlState {
public:
    struct Off {
        friend bool operator==(const Off&, const Off&) = default;
    };
    // Getting the identity and reaching the cloud service.
    struct Connecting {
        friend bool operator==(const Connecting&, const Connecting&) = default;
    };
    // Not linked to an owner; `code` is the raw eight-character pairing code the owner gives the page.
    struct NeedsPairing {
        QString code;
        friend bool operator==(const NeedsPairing&, const NeedsPairing&) = default;
    };
    struct Online {
        friend bool operator==(const Online&, const Online&) = default;
    };
    // The service could not be reached or failed; the engine tries again after a growing wait.
    struct Offline {
        friend bool operator==(const Offline&, const Offline&) = default;
    };
    // The service no longer accepts this computer's identity; nothing is tried until a restart.
    struct SignedOut {
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    // The service refuses to work with this computer, for the reason in `text`.
    struct Unavailable {
        QString text;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };

    // In declaration order; the index is the case.
    using Case = std::variant<Off, Connecting, NeedsPairing, Online, Offline, SignedOut, Unavailable>;

    WebControlState() = default;
    template <typename T>
    requires(!std::is_same_v<std::decay_t<T>, WebControlState> && std::is_constructible_v<Case, T>)
        WebControlState(T c)
        : m_case(Case(std::move(c)))
    {}

    static WebControlState off() { return Off{}; }
    static WebControlState connecting() { return Connecting{}; }
    static WebControlState needsPairing(QString code) { return NeedsPairing{std::move(code)}; }
    static WebControlState online() { return Online{}; }
    static WebControlState offline() { return Offline{}; }
    static WebControlState signedOut() { return SignedOut{}; }
    static WebControlState unavailable(QString text) { return Unavailable{std::move(text)}; }

    const Case& kind() const { return m_case; }
    template <typename T> bool is() const { return std::holds_alternative<T>(m_case); }
    template <typename T> const T* as() const { return std::get_if<T>(&m_case); }

    // Linked and in touch; false in every other state, whatever its text.
    bool isOnline() const { return is<Online>(); }

    friend bool operator==(const WebControlState&, const WebControlState&) = default;

private:
    Case m_case;
};

} // namespace RcloneKit
