#include "RcloneKit/Cloud/WebIDs.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <array>

namespace RcloneKit {

QString WebIDs::makeSalt(const SecureRandom::Source& source)
{
    std::array<std::byte, 8> bytes{};
    if (!source(bytes)) {
        const quint64 fallback = QRandomGenerator::global()->generate64();
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::byte(fallback >> (8 * i));
    }
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex());
}

} // namespace RcloneKit
