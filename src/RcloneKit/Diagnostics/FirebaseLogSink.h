#pragma once

#include "RcloneKit/Cloud/CornerSession.h"
#include "RcloneKit/Cloud/FirebaseSession.h"
#include "RcloneKit/Cloud/RealtimeDatabase.h"
#include "RcloneKit/Diagnostics/FeedbackRecord.h"
#include "RcloneKit/Diagnostics/LogSlots.h"

#include <functional>
#include <memory>

namespace RcloneKit {

// The log sink over the cloud database: each slot at logs/<uid>/<slot> under an anonymous identity of
// its own ("log" in the secret store), and each feedback at feedback/<id> (its log copy at
// feedbackLogs/<id>) in one update, under that identity or signed by the account corner's. It signs up when
// it first writes, and when the token service no longer knows the identity it gives it up and signs up again,
// once, if the uploader allows a renewal. Nothing is made, read or sent before the first operation. Lives on
// one thread.
class FirebaseLogSink final : public LogSink {
public:
    // Evaluated on first use only, so making the sink touches no secret store.
    using StoreMaker = std::function<std::shared_ptr<IdentityStore>()>;

    // `clock` outlives the sink.
    FirebaseLogSink(WebControlConfig config, std::shared_ptr<WireTransport> transport, StoreMaker store,
                    const ContinuousClock& clock, RealtimeDatabase::Now now,
                    FirebaseSession::Options options = FirebaseSession::Options{});
    ~FirebaseLogSink() override;

    QCoro::Task<void> put(LogSlotRecord record, CancelToken cancel) override;
    QCoro::Task<void> deleteSlot(int slot, CancelToken cancel) override;
    // The first eight characters of the stored uid; never signs up, sends nothing.
    QCoro::Task<std::optional<QString>> identifier() override;
    std::optional<LogSinkProblem> lastProblem() override { return m_problem; }
    // May sign up; a gone identity is renewed as for a put.
    QCoro::Task<void> sendFeedback(FeedbackRecord record, CancelToken cancel) override;
    // With the corner's token; never signs up, and names the anonymous identity (when one is kept)
    // as "logUid", so the feedback can be matched with this computer's journal.
    QCoro::Task<void> sendFeedback(FeedbackRecord record, CornerSession& corner, CancelToken cancel) override;
    void setMayRenew(bool may) override { m_mayRenew = may; }
    std::optional<QString> takeRenewal() override { return std::exchange(m_renewed, std::nullopt); }

    // The word of an identity failure: its case and text as one reason word, "UNKNOWN" when empty.
    static QString codeOf(const WebAuthFailure& failure);
    // The word of an answer: its "error" string as a reason word, else "HTTP_" and the status.
    static QString codeOf(const DatabaseReply& reply);

private:
    struct Parts;
    Parts& parts();
    QCoro::Task<WebIdentity> identity(CancelToken cancel);
    // True when the failure says the identity is gone and this is the operation's first request.
    bool identityGone(std::exception_ptr failure, bool first);
    QCoro::Task<void> dropGone(const WebIdentity& gone);
    QCoro::Task<DatabaseReply> postFeedback(const FeedbackRecord& record, JSONValue fields,
                                            std::optional<QString> token, CancelToken cancel);
    void check(const DatabaseReply& reply, const QString& stage);
    [[noreturn]] void fail(LogSinkFailure::Kind kind, std::optional<LogSinkProblem> problem);

    WebControlConfig m_config;
    std::shared_ptr<WireTransport> m_transport;
    StoreMaker m_store;
    const ContinuousClock& m_clock;
    RealtimeDatabase::Now m_now;
    FirebaseSession::Options m_options;
    std::unique_ptr<Parts> m_parts;
    std::optional<LogSinkProblem> m_problem;
    std::optional<QString> m_renewed;
    bool m_mayRenew = true;
};

} // namespace RcloneKit
