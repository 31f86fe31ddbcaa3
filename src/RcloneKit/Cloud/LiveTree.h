#pragma once

#include "RcloneKit/Cloud/JSONValue.h"
#include "RcloneKit/Cloud/ServerEvents.h"

#include <qcoro/qcorotask.h>

namespace RcloneKit {

// The local copy of one watched database node, kept by applying the node's stream events in arrival
// order. An event edits only the path it names; the rest of the tree stays shared with the copy
// before it, so a large node costs no more per event than a small one. Owned by the stream's reader.
struct LiveTree {
    enum class Outcome {
        // A put or patch was applied (whether or not the tree differs afterwards).
        changed,
        // Another kind of event (a keep-alive among them), or a payload that cannot be used (a path
        // deeper than a tree may be among them; the tree then stays as it was).
        nothing,
        // The database stopped serving the stream ("cancel").
        cancelled,
        // The database no longer accepts the stream's token ("auth_revoked").
        tokenRevoked,
    };

    // An event whose data is this long or longer is parsed and applied on a worker by `follow`: its
    // parse and edit would take milliseconds, against the few microseconds a trip to a worker costs.
    static constexpr qsizetype workerBytes = 64 * 1024;

    JSONValue tree;

    Outcome apply(const ServerEvent& event);

    // The same for a reader on the main thread: a long event goes to a worker, and `tree` stays the
    // whole tree before it until the whole tree after it takes its place, so nobody sees an event half
    // applied. The reader awaits each event before it takes the next, which keeps their order.
    QCoro::Task<Outcome> follow(ServerEvent event);

    friend bool operator==(const LiveTree&, const LiveTree&) = default;
};

} // namespace RcloneKit
