#pragma once

#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace RcloneKit {

// Thrown where an operation ends because its caller cancelled it.
struct CancellationError final : std::exception {
    const char* what() const noexcept override { return "Cancelled."; }
};

// A cooperative cancel signal shared by copies: whoever holds a copy can cancel, and every piece of
// work started under it (replies, children, sleeps) hears it through its callbacks. Callbacks are
// registered and fired from any thread.
class CancelToken {
public:
    using Callback = std::function<void()>;

    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Runs `callback` once on the cancelling thread; at once when already cancelled. The id removes it.
    quint64 onCancel(Callback callback) const;
    // As above, but the callback runs in `context`'s thread and is skipped once `context` is gone.
    quint64 onCancel(QObject* context, Callback callback) const;
    // Once this returns the callback will not run, and is not running on another thread.
    void remove(quint64 id) const;

    // A token that is cancelled with this one and can also be cancelled on its own. Its callback on
    // this token goes with the last copy of the child.
    CancelToken child() const;

    // The callbacks registered and not yet run or removed.
    std::size_t pendingCallbacks() const;

    // Throws CancellationError when cancelled.
    void check() const;

private:
    struct State;
    explicit CancelToken(std::shared_ptr<State> state) : d(std::move(state)) {}
    std::shared_ptr<State> d;
};

// Removes its callback from the token when it goes out of scope.
class CancelRegistration {
public:
    CancelRegistration() = default;
    CancelRegistration(const CancelToken& token, CancelToken::Callback callback);
    CancelRegistration(const CancelToken& token, QObject* context, CancelToken::Callback callback);
    ~CancelRegistration();
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;

private:
    std::optional<CancelToken> m_token;
    quint64 m_id = 0;
};

} // namespace RcloneKit
