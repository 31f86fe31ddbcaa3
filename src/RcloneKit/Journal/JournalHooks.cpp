/*
 * Picks from a whole log output the one message that best explains how it ended. lastWords has the
 * text parsed into lines and walks them from the end in up to three passes, each less choosy than
 * the one before, while isSummary weeds out closing lines that only count errors.
 */
#include "RcloneKit/Journal/JournalHooks.h"

#include "RcloneKit/Core/LogParser.h"

namespace RcloneKit::JournalHooks {

namespace {

bool isSummary(const QString& message)
{
    if (message.startsWith(u"Can't retry any of the errors") || message.startsWith(u"Fatal error received"))
        return true;
    // With " and: " the attempt line carries a cause itself, so it is no summary and may be
    // returned.
    if (!message.startsWith(u"Attempt ") || message.contains(u" and: "))
        return false;
    // "Attempt 2/3 failed with 1 errors": the counter right after the word holds a "/".
    qsizetype i = 8;
    bool slash = false;
    while (i < message.size() && (message.at(i).isDigit() || message.at(i) == u'/')) {
        slash = slash || message.at(i) == u'/';
        ++i;
    }
    return slash;
}

bool isErrorLevel(LogLevel level)
{
    return level == LogLevel::error || level == LogLevel::critical || level == LogLevel::alert ||
           level == LogLevel::emergency;
}

} // namespace

QString lastWords(const QString& output)
{
    const QList<LogLine> lines = LogParser::parseAll(output);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (isErrorLevel(it->level) && !it->message.isEmpty() && !isSummary(it->message))
            return it->message;
    }
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->level == LogLevel::notice && !it->message.isEmpty())
            return it->message;
    }
    // A summary skipped by the first pass can still be returned here, since this pass takes any
    // line with text.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->message.isEmpty())
            return it->message;
    }
    return QString();
}

} // namespace RcloneKit::JournalHooks
