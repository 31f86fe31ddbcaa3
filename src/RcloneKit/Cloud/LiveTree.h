#pragma once

#include "RcloneKit/Cloud/JSONValue.h"
#include "RcloneKit/Cloud/ServerEvents.h"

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

    JSONValue tree;

    Outcome apply(const ServerEvent& event);

    friend bool operator==(const LiveTree&, const LiveTree&) = default;
};

} // namespace RcloneKit
