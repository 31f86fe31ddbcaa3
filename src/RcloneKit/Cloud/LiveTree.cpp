#include "RcloneKit/Cloud/LiveTree.h"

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

} // namespace RcloneKit
