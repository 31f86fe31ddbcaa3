/*
 * Builds the options of an immediate upload and turns options into JSON and back. toJson() and
 * fromJson() must use the same key names, since one key missing on reading refuses the whole
 * value.
 */
#include "RcloneKit/Transfer/UploadOptions.h"

#include "RcloneKit/Transfer/UploadJson.h"

namespace RcloneKit {

using namespace Qt::StringLiterals;

UploadOptions UploadOptions::now()
{
    // Fields not set here keep the struct's defaults, so report stays true; maxChecks stays 3 but
    // has no effect while lastCheck is false.
    UploadOptions options;
    options.waitUntilQuiet = false;
    options.lastCheck = false;
    return options;
}

QJsonObject UploadOptions::toJson() const
{
    return {{u"waitUntilQuiet"_s, waitUntilQuiet},
            {u"quietSeconds"_s, quietSeconds},
            {u"quietCapSeconds"_s, quietCapSeconds},
            {u"lastCheck"_s, lastCheck},
            {u"settleSeconds"_s, settleSeconds},
            {u"maxChecks"_s, maxChecks},
            {u"report"_s, report}};
}

std::optional<UploadOptions> UploadOptions::fromJson(const QJsonObject& object)
{
    using namespace UploadJson;
    UploadOptions options;
    // The chain stops at the first bad key. What was read until then sits in the local value,
    // which is dropped, so no half-read options get out.
    const bool read = required(object, "waitUntilQuiet"_L1, options.waitUntilQuiet) &&
                      required(object, "quietSeconds"_L1, options.quietSeconds) &&
                      required(object, "quietCapSeconds"_L1, options.quietCapSeconds) &&
                      required(object, "lastCheck"_L1, options.lastCheck) &&
                      required(object, "settleSeconds"_L1, options.settleSeconds) &&
                      required(object, "maxChecks"_L1, options.maxChecks) &&
                      required(object, "report"_L1, options.report);
    if (!read)
        return std::nullopt;
    return options;
}

} // namespace RcloneKit
