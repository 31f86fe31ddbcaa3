#include "RcloneKit/Transfer/QuietOutcome.h"

#include "RcloneKit/Transfer/UploadJson.h"

namespace RcloneKit {

using namespace Qt::StringLiterals;

QJsonObject QuietOutcome::toJson() const
{
    QJsonObject payload;
    if (is != Case::notChecked)
        payload.insert(u"waited"_s, waited);
    return {{word(is), payload}};
}

std::optional<QuietOutcome> QuietOutcome::fromJson(const QJsonObject& object)
{
    // Keys of no case are passed over, as a newer release may add some; two cases are a contradiction.
    std::optional<Case> found;
    QJsonValue payload;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::optional<Case> key = fromWord<Case>(it.key());
        if (!key)
            continue;
        if (found)
            return std::nullopt;
        found = key;
        payload = it.value();
    }
    if (!found || !payload.isObject())
        return std::nullopt;
    QuietOutcome outcome{*found, 0};
    if (outcome.is != Case::notChecked &&
        !UploadJson::required(payload.toObject(), "waited"_L1, outcome.waited))
        return std::nullopt;
    return outcome;
}

} // namespace RcloneKit
