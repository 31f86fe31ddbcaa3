#include "RcloneKit/Core/LogParser.h"

#include "RcloneKit/Util/Format.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace RcloneKit {

namespace {

std::optional<LogLine> parseJson(const QString& trimmed)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();

    // Each key on its own: a bad one never spoils the others.
    LogLine line;
    const QJsonValue level = object.value(QLatin1StringView("level"));
    line.level = level.isString() ? fromWord<LogLevel>(level.toString()).value_or(LogLevel::unknown)
                                  : LogLevel::unknown;
    const QJsonValue msg = object.value(QLatin1StringView("msg"));
    line.message = LogParser::cleaned(msg.isString() ? msg.toString() : QString());
    const QJsonValue stats = object.value(QLatin1StringView("stats"));
    if (stats.isObject())
        line.stats = TransferStats::fromJson(stats.toObject());
    const QJsonValue name = object.value(QLatin1StringView("object"));
    if (name.isString() && !name.toString().isEmpty())
        line.object = name.toString();
    const QJsonValue size = object.value(QLatin1StringView("size"));
    if (size.isDouble()) {
        const double d = size.toDouble();
        if (d == std::trunc(d) && d < 9223372036854775808.0 && d >= -9223372036854775808.0)
            line.size = size.toInteger(static_cast<qint64>(d));
    }
    return line;
}

// rclone's plain lines open with Go's log prefix "2006/01/02 15:04:05 " (20 bytes), then usually a
// level word and a colon ("NOTICE: …"). Fatal errors (log.Fatalf) carry no level word; for those the
// message is the text after the date, so that no date ends up in a sentence the user reads.
std::optional<LogLine> parsePlain(const QString& trimmed)
{
    const QByteArray bytes = trimmed.toUtf8();
    constexpr qsizetype prefix = 20;
    if (bytes.size() <= prefix || bytes[4] != '/' || bytes[7] != '/' || bytes[10] != ' ' ||
        bytes[13] != ':' || bytes[16] != ':' || bytes[19] != ' ')
        return std::nullopt;

    LogLine line;
    qsizetype at = prefix;
    while (at < bytes.size() && bytes[at] >= 'A' && bytes[at] <= 'Z')
        ++at;
    const qsizetype wordEnd = at;
    while (at < bytes.size() && bytes[at] == ' ')
        ++at;
    if (wordEnd > prefix && wordEnd < bytes.size() && at < bytes.size() && bytes[at] == ':') {
        ++at;
        if (at < bytes.size() && bytes[at] == ' ')
            ++at;
        line.level = fromWord<LogLevel>(QString::fromLatin1(bytes.mid(prefix, wordEnd - prefix)).toLower())
                         .value_or(LogLevel::unknown);
    } else {
        at = prefix;
    }
    line.message = LogParser::cleaned(QString::fromUtf8(bytes.mid(at)));
    return line;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<LogLine> LogParser::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.front() == u'{') {
        if (auto line = parseJson(trimmed))
            return line;
    }
    if (auto line = parsePlain(trimmed))
        return line;
    return LogLine{LogLevel::unknown, cleaned(trimmed), std::nullopt, std::nullopt, std::nullopt};
}

QList<LogLine> LogParser::parseAll(const QString& text)
{
    // rclone writes a fatal error as one plain dated line even when its text holds line breaks: an
    // OAuth refusal carries the server's page after "Response:". That page, from the line that
    // opens it to its closing brace, belongs to the dated line before it, so the page is cut as a
    // whole and the line that explains the failure is never a stray "}". Any other undated line
    // stands on its own: joining it would hand its text to whatever reads the dated line.
    QList<LogLine> lines;
    QString plain;
    enum class Page { none, opening, open, closed };
    Page page = Page::none; // of the dated line in `plain`
    int depth = 0;          // braces the page has opened and not yet closed
    const auto flushPlain = [&] {
        if (plain.isEmpty())
            return;
        if (auto line = parsePlain(plain))
            lines.append(std::move(*line));
        plain.clear();
        page = Page::none;
        depth = 0;
    };
    // Follows the page's braces from "Response:" on: opened by its first "{", closed by the brace
    // that matches it. A "Response:" with no brace on its line may open the page on the next line.
    const auto track = [&](QStringView part) {
        for (QChar c : part) {
            if (c == u'{') {
                ++depth;
                page = Page::open;
            } else if (c == u'}' && depth > 0 && --depth == 0) {
                page = Page::closed;
                return;
            }
        }
        if (page == Page::none)
            page = Page::opening;
        else if (page == Page::opening)
            page = Page::closed;
    };
    static const QString response = QStringLiteral("Response:");
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        const QString piece = text.mid(start, i - start).trimmed();
        start = i + 1;
        if (piece.isEmpty())
            continue;
        const bool inPage = !plain.isEmpty() && (page == Page::open || page == Page::opening);
        if (!inPage && piece.front() == u'{') {
            if (auto line = parseJson(piece)) {
                flushPlain();
                lines.append(std::move(*line));
                continue;
            }
        }
        if (parsePlain(piece)) {
            flushPlain();
            plain = piece;
            if (const qsizetype at = piece.indexOf(response); at >= 0)
                track(QStringView(piece).mid(at));
        } else if (inPage && (page == Page::open || piece.front() == u'{')) {
            plain += u'\n' + piece;
            track(piece);
        } else if (!plain.isEmpty() && page == Page::none && piece.startsWith(response)) {
            plain += u'\n' + piece;
            track(piece);
        } else {
            flushPlain();
            lines.append(
                LogLine{LogLevel::unknown, cleaned(piece), std::nullopt, std::nullopt, std::nullopt});
        }
    }
    flushPlain();
    return lines;
}

QString LogParser::withoutServerAnswer(const QString& message)
{
    static const QString response = QStringLiteral("Response:");
    const qsizetype at = message.indexOf(response, 0, Qt::CaseInsensitive);
    if (at < 0 || !message.contains(QLatin1StringView("token"), Qt::CaseInsensitive))
        return message;
    // The page's error code is all that tells a refused client ("invalid_client") from an expired
    // sign-in ("invalid_grant") on older rclone; a code is a short word, never a secret, so it stays.
    static const QRegularExpression code(QStringLiteral(R"re("error"\s*:\s*"([A-Za-z_]{1,40})")re"));
    const QRegularExpressionMatch found = code.match(message, at);
    const QString kept = message.left(at).trimmed();
    if (!found.hasMatch())
        return kept + QStringLiteral(" (the server's own page is not shown)");
    return kept + QStringLiteral(" (the server said ") + found.captured(1) +
           QStringLiteral("; its own page is not shown)");
}

QString LogParser::cleaned(const QString& message)
{
    static const QRegularExpression request(
        QStringLiteral(R"((?:Get|Post|Put|Patch|Delete|Head) "https?://[^"]*": )"));
    static const QRegularExpression retry(
        QStringLiteral(R"(^Attempt [0-9]+/[0-9]+ failed with [0-9]+ errors? and: )"));
    QString text = withoutServerAnswer(message);
    text.remove(request);
    text.remove(retry);
    return text;
}

bool LogParser::isRetryNote(const QString& message)
{
    if (message.startsWith(QLatin1StringView("Can't retry any of the errors")) ||
        message.startsWith(QLatin1StringView("Fatal error received")))
        return true;
    static const QString attempt = QStringLiteral("Attempt ");
    if (!message.startsWith(attempt) || message.contains(QLatin1StringView(" and: ")))
        return false;
    for (qsizetype i = attempt.size(); i < message.size(); ++i) {
        const QChar c = message.at(i);
        if (c == u'/')
            return true;
        if (!c.isNumber())
            return false;
    }
    return false;
}

QString LogParser::explaining(const QList<LogLine>& lines)
{
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (isProblem(it->level) && !it->message.isEmpty() && !isRetryNote(it->message))
            return it->message;
    }
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->level == LogLevel::notice && !it->message.isEmpty())
            return it->message;
    }
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->message.isEmpty())
            return it->message;
    }
    return {};
}

std::optional<LeftOut> LogParser::leftOut(const LogLine& line)
{
    if (!line.object)
        return std::nullopt;
    const QString& m = line.message;
    const auto make = [&](const char* what, bool eitherSide) {
        return LeftOut{*line.object, QString::fromLatin1(what), eitherSide};
    };
    if (m.startsWith(QLatin1StringView("Can't follow symlink")))
        return make("a link", true);
    if (m.startsWith(QLatin1StringView("Can't transfer non file/directory")))
        return make("not a file", true);
    if (m.startsWith(QLatin1StringView("Duplicate object found in source")))
        return make("same name as another file", false);
    if (m.startsWith(QLatin1StringView("Duplicate directory found in source")))
        return make("same name as another folder", false);
    if (m.contains(QLatin1StringView("disallowed - not uploading"), Qt::CaseInsensitive))
        return make("a name the service refuses", false);
    return std::nullopt;
}

QString LeftOut::sentence(const QList<LeftOut>& items)
{
    const qsizetype n = items.size();
    QStringList shown;
    for (qsizetype i = 0; i < std::min<qsizetype>(n, 3); ++i)
        shown.append(items[i].name + QStringLiteral(" (") + items[i].what + u')');
    QString listed = shown.join(QStringLiteral(", "));
    if (n >= 4)
        listed += QStringLiteral(", and ") + Format::number(n - 3) + QStringLiteral(" more");
    return Format::number(n) + (n == 1 ? QStringLiteral(" item was") : QStringLiteral(" items were")) +
           QStringLiteral(" left out: ") + listed + u'.';
}

QString LeftOut::counted(const QList<LeftOut>& items)
{
    QStringList kinds;
    QList<qsizetype> counts;
    for (const LeftOut& item : items) {
        const qsizetype at = kinds.indexOf(item.what);
        if (at < 0) {
            kinds.append(item.what);
            counts.append(1);
        } else {
            ++counts[at];
        }
    }
    QStringList listed;
    for (qsizetype i = 0; i < kinds.size(); ++i)
        listed.append(kinds[i] + QStringLiteral(" (") + Format::number(counts[i]) + u')');
    const qsizetype n = items.size();
    return Format::number(n) + (n == 1 ? QStringLiteral(" item was") : QStringLiteral(" items were")) +
           QStringLiteral(" left out: ") + listed.join(QStringLiteral(", ")) + u'.';
}

namespace {

// "2/10" at the start of a text: the longest run of numerals and "/", split at "/" with empty pieces
// dropped, must be exactly two numbers of the digits 0 to 9. A numeral of another script spoils it.
std::optional<std::pair<qint64, qint64>> counts(QStringView text)
{
    QStringList pieces(1);
    for (const auto code : text.toUcs4()) {
        const char32_t c = char32_t(code);
        if (c == U'/')
            pieces.append(QString());
        else if (QChar::isNumber(c))
            pieces.last() += QString::fromUcs4(&c, 1);
        else
            break;
    }
    pieces.removeAll(QString());
    if (pieces.size() != 2)
        return std::nullopt;
    qint64 numbers[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        for (const QChar c : pieces.at(i))
            if (c < u'0' || c > u'9')
                return std::nullopt;
        bool ok = false;
        numbers[i] = pieces.at(i).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    return std::pair{numbers[0], numbers[1]};
}

} // namespace

std::optional<RetryNote> LogParser::retryNote(const LogLine& line)
{
    const QString& message = line.message;
    static const QString received = QStringLiteral("Received error: ");
    static const QString lowLevel = QStringLiteral(" - low level retry ");
    if (message.startsWith(received)) {
        const qsizetype at = message.lastIndexOf(lowLevel);
        if (at >= received.size()) {
            const auto found = counts(QStringView(message).mid(at + lowLevel.size()));
            if (!found)
                return std::nullopt;
            return RetryNote{RetryNote::Kind::file, found->first, found->second,
                             message.mid(received.size(), at - received.size())};
        }
    }
    static const QString request = QStringLiteral("low level retry ");
    static const QString error = QStringLiteral(" (error ");
    if (!message.startsWith(request) || !message.endsWith(u')'))
        return std::nullopt;
    const qsizetype at = message.indexOf(error);
    if (at < request.size())
        return std::nullopt;
    const auto found = counts(QStringView(message).mid(request.size(), at - request.size()));
    if (!found)
        return std::nullopt;
    const qsizetype reasonStart = at + error.size();
    return RetryNote{RetryNote::Kind::request, found->first, found->second,
                     message.mid(reasonStart, message.size() - 1 - reasonStart)};
}

} // namespace RcloneKit
