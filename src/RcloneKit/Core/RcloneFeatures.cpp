#include "RcloneKit/Core/RcloneFeatures.h"

#include "RcloneKit/Core/RcloneLocator.h"

namespace RcloneKit {

RcloneFeatures RcloneFeatures::of(const QString& version)
{
    const QString v = version.startsWith(u'v') ? version.mid(1) : version;
    const auto atLeast = [&](const char* first) {
        return RcloneLocator::compare(v, QString::fromLatin1(first)) != std::strong_ordering::less;
    };
    RcloneFeatures f;
    f.unicodeNames = atLeast("1.61.0");
    f.plusAtNames = atLeast("1.62.0");
    f.partialFiles = atLeast("1.63.0");
    f.selfupdateSignatureOk = atLeast("1.64.2");
    f.partialSuffix = atLeast("1.65.0");
    f.listremotesJson = atLeast("1.68.0");
    f.liveTuning = atLeast("1.75.1");
    f.hostKeyAlgorithms = atLeast("1.63.0");
    return f;
}

RcloneFeatures RcloneFeatures::newest()
{
    return {true, true, true, true, true, true, true, true};
}

} // namespace RcloneKit
