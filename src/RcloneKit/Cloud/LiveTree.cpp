#include "RcloneKit/Cloud/LiveTree.h"

#include "RcloneKit/Async/OffMain.h"

#include <QThreadPool>

#include <utility>

using namespace Qt::StringLiterals;

namespace RcloneKit {

LiveTree::Outcome LiveTree::apply(const ServerEvent& event)
{
    // Names are the database's own words, compared exactly.
    const bool put = event.name == u"put"_s;
    if (put || event.name == u"patch"_s) {
        const auto payload = JSONValue::parse(event.data);
        if (!payload)
            return Outcome::nothing;
        const auto path = (*payload)[u"path"];
        const auto pathText = path ? path->string() : std::nullopt;
        if (!pathText)
            return Outcome::nothing;
        const QStringList segments = pathText->split(u'/', Qt::SkipEmptyParts);
        const JSONValue data = (*payload)[u"data"].value_or(JSONValue());
        std::optional<JSONValue> edited =
            put ? std::move(tree).applyingPut(data, segments) : std::move(tree).applyingPatch(data, segments);
        if (!edited)
            return Outcome::nothing;
        tree = std::move(*edited);
        return Outcome::changed;
    }
    if (event.name == u"cancel"_s)
        return Outcome::cancelled;
    if (event.name == u"auth_revoked"_s)
        return Outcome::tokenRevoked;
    return Outcome::nothing;
}

QCoro::Task<LiveTree::Outcome> LiveTree::follow(ServerEvent event)
{
    if (event.data.size() < workerBytes)
        co_return apply(event);
    struct Applied {
        Outcome outcome = Outcome::nothing;
        JSONValue tree;
    };
    // The worker's copy shares every node with `tree`, and an edit copies a node that is shared
    // before it changes it: nothing readers here can reach is written.
    auto work = [edited = LiveTree{tree}, event = std::move(event)]() mutable {
        const Outcome outcome = edited.apply(event);
        return Applied{outcome, std::move(edited.tree)};
    };
    Applied applied = co_await runOffMain(std::move(work));
    std::swap(tree, applied.tree);
    // The tree before may be a wide one that nothing else holds now (a put replaced it): freeing it
    // would take as long as building it, so that too is done on a worker.
    QThreadPool::globalInstance()->start([before = std::move(applied.tree)] {});
    co_return applied.outcome;
}

} // namespace RcloneKit
