#include "RcloneKit/Core/LogLevel.h"

#include <array>

namespace RcloneKit {

namespace {

const std::array<QString, 9>& names()
{
    static const std::array<QString, 9> table = {
        QStringLiteral("debug"),   QStringLiteral("info"),      QStringLiteral("notice"),
        QStringLiteral("warning"), QStringLiteral("error"),     QStringLiteral("critical"),
        QStringLiteral("alert"),   QStringLiteral("emergency"), QStringLiteral("unknown"),
    };
    return table;
}

} // namespace

QString logLevelName(LogLevel level)
{
    return names()[static_cast<std::size_t>(level)];
}

LogLevel logLevelFromName(const QString& name)
{
    const auto& table = names();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] == name)
            return static_cast<LogLevel>(i);
    }
    return LogLevel::unknown;
}

bool isProblem(LogLevel level)
{
    return level == LogLevel::error || level == LogLevel::critical || level == LogLevel::alert ||
           level == LogLevel::emergency;
}

} // namespace RcloneKit
