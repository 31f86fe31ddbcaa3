#include "RcloneKit/Core/JournalHooks.h"

#include "RcloneKit/Core/LogParser.h"

namespace RcloneKit::JournalHooks {

QString lastWords(const QString& output)
{
    return LogParser::explaining(LogParser::parseAll(output));
}

} // namespace RcloneKit::JournalHooks
