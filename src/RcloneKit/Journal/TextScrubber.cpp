#include "RcloneKit/Journal/TextScrubber.h"

#include "RcloneKit/Journal/ScrubPatterns.h"
#include "RcloneKit/Util/TextMeasure.h"

#include <QStringView>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

template <typename F>
QString replaceEach(const QString& text, const QRegularExpression& pattern, F&& replacement)
{
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    if (!it.hasNext())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replacement(m);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString replaceAll(const QString& text, const QRegularExpression& pattern, const QString& with)
{
    return replaceEach(text, pattern, [&](const QRegularExpressionMatch&) { return with; });
}

QString address(const QRegularExpressionMatch& m)
{
    const QString text = m.captured(0);
    const qsizetype sep = text.indexOf(u"://");
    if (sep < 0)
        return u"<url>"_s;
    const QString scheme = text.left(sep).toLower();
    const QString rest = text.mid(sep + 3);
    qsizetype end = rest.size();
    for (QChar c : {QChar(u'/'), QChar(u'?'), QChar(u'#')}) {
        const qsizetype at = rest.indexOf(c);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString authority = rest.left(end);
    const QStringList users = authority.split(u'@', Qt::SkipEmptyParts);
    QString host;
    if (!users.isEmpty()) {
        const QStringList hostPort = users.last().split(u':', Qt::SkipEmptyParts);
        if (!hostPort.isEmpty())
            host = hostPort.first().toLower();
    }
    bool known = false;
    for (const QString& domain : ScrubPatterns::get().serviceDomains) {
        if (host == domain || host.endsWith(u'.' + domain)) {
            known = true;
            break;
        }
    }
    QString out = scheme + u"://"_s + (known ? host : u"<host>"_s);
    if (end < rest.size())
        out += u"/<path>"_s;
    return out;
}

QString quoted(const QRegularExpressionMatch& m)
{
    const ScrubPatterns& p = ScrubPatterns::get();
    const QString inside = m.captured(1);
    auto inQuotes = [](const QString& t) { return u'"' + t + u'"'; };
    if (inside.isEmpty())
        return u"\"\""_s;
    if (p.keptQuoted.contains(inside.toLower()))
        return inQuotes(inside);
    if (p.tag.match(inside).hasMatch()) {
        const qsizetype colon = inside.indexOf(u':');
        if (colon < 0)
            return inQuotes(inside);
        return inQuotes(inside.left(colon) + u':' + (colon + 1 < inside.size() ? u"<path>"_s : QString()));
    }
    if (inside.startsWith(u'<') && inside.endsWith(u'>'))
        return inQuotes(inside);
    if (p.sanitizedAddress.match(inside).hasMatch())
        return inQuotes(inside);
    return u"\"<q>\""_s;
}

QString optionValue(const QString& value, const QString& flag)
{
    const QString lower = flag.toLower();
    static const char16_t* const secretWords[] = {u"pass", u"secret", u"token",     u"key",       u"auth",
                                                  u"cred", u"cookie", u"client-id", u"client_id", u"user"};
    for (const char16_t* w : secretWords) {
        if (lower.contains(QStringView(w)))
            return (value == u"true" || value == u"false") ? value : u"<hidden>"_s;
    }
    if (flag == u"--config")
        return u"<config>"_s;
    if (flag.startsWith(u"--files-from"))
        return u"<list>"_s;
    if (ScrubPatterns::get().plainValue.match(value).hasMatch())
        return value;
    return u"<v>"_s;
}

// Runs of white space become one blank and blanks at both ends go: the same as replacing "\\s+" and
// trimming, without a pass of the pattern engine.
QString collapseSpaces(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (QChar c : text) {
        if (c.isSpace()) {
            inSpace = true;
            continue;
        }
        if (inSpace && !out.isEmpty())
            out += u' ';
        inSpace = false;
        out += c;
    }
    return out;
}

bool isIdChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'-';
}

// Whether the text has a run long enough for the identifier pattern to match at all.
bool mayHoldOpaqueId(const QString& text)
{
    qsizetype run = 0;
    for (QChar c : text) {
        run = isIdChar(c) ? run + 1 : 0;
        if (run >= 24)
            return true;
    }
    return false;
}

// Whether a digit, ".", digit sequence occurs: the least an IPv4 address needs.
bool mayHoldIPv4(const QString& text)
{
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text.at(i) == u'.' && text.at(i - 1).isDigit() && text.at(i + 1).isDigit())
            return true;
    }
    return false;
}

} // namespace

TextScrubber::TextScrubber(const JournalRedactor& redactor)
    : m_redactor(redactor), m_tables(redactor.tables())
{}

QString TextScrubber::namedRemotes(const QString& input) const
{
    QString text = input;
    for (const JournalRedactor::Tables::NamePattern& name : m_tables.names) {
        if (!text.contains(name.needle) && (name.nfdNeedle.isEmpty() || !text.contains(name.nfdNeedle)))
            continue;
        text = replaceAll(text, name.beforeColon, name.tag);
        text = replaceAll(text, name.quoted, u'"' + name.tag + u'"');
        if (name.wholeWord)
            text = replaceAll(text, *name.wholeWord, name.tag);
    }
    if (text.contains(u"remote") || text.contains(u"file system for") || text.contains(u"config reconnect")) {
        const ScrubPatterns& p = ScrubPatterns::get();
        text = replaceEach(text, p.advisedRemote, [&](const QRegularExpressionMatch& m) {
            const QString named = m.captured(2);
            const QString t = p.tag.match(named).hasMatch() ? named : m_redactor.tagForRemote(named);
            return m.captured(1) + t + u':';
        });
    }
    return text;
}

QString TextScrubber::hosts(const QString& input) const
{
    QString text = input;
    for (const QRegularExpression& host : m_tables.hosts)
        text = replaceAll(text, host, u"<host>"_s);
    return text;
}

QString TextScrubber::message(const QString& input, int limit) const
{
    const ScrubPatterns& p = ScrubPatterns::get();
    QString text;
    text.reserve(input.size());
    for (QChar c : input) {
        if (c == u'\n')
            text += u" | "_s;
        else if (c.unicode() < 0x20)
            text += u' ';
        else
            text += c;
    }

    const bool hasSeparator = text.contains(u':') || text.contains(u'=');
    // Qt's case-blind search is slow; one lower-cased copy answers the scheme test.
    const QString lower = text.toLower();
    const bool hasScheme = lower.contains(u"bearer") || lower.contains(u"basic");
    for (const ScrubPatterns::SecretRule& rule : p.secretRules) {
        if (rule.needle.isEmpty()) {
            const bool schemeRule = rule.needleCase == Qt::CaseInsensitive;
            if (schemeRule && !hasScheme)
                continue;
            if (!schemeRule && !hasSeparator)
                continue;
        } else if (!text.contains(rule.needle, rule.needleCase)) {
            continue;
        }
        text = replaceEach(text, rule.pattern, rule.replace);
    }
    if (text.contains(u"://"))
        text = replaceEach(text, p.url, address);
    if (text.contains(u'@'))
        text = replaceAll(text, p.atSign, u"<email>"_s);
    if (mayHoldIPv4(text))
        text = replaceAll(text, p.ipv4, u"<ip>"_s);
    if (text.contains(u'['))
        text = replaceAll(text, p.ipv6, u"<ip>"_s);
    text = hosts(text);
    text = namedRemotes(text);
    if (text.contains(u'"'))
        text = replaceEach(text, p.doubleQuoted, quoted);
    if (text.contains(u'\''))
        text = replaceEach(text, p.singleQuoted, quoted);
    if (m_tables.homePattern.isValid() && !m_tables.homePattern.pattern().isEmpty() &&
        text.contains(m_tables.home))
        text = replaceAll(text, m_tables.homePattern, u"~"_s);
    if (text.contains(u'/') || text.contains(u'~')) {
        text = replaceAll(text, p.spacedPath, u"<path>"_s);
        text = replaceAll(text, p.absolutePath, u"<path>"_s);
        text = replaceAll(text, p.homePath, u"<path>"_s);
    }
    if (text.contains(u'.'))
        text = replaceEach(text, p.fileName, [](const QRegularExpressionMatch& m) {
            return u"<file>."_s + m.captured(1).toLower();
        });
    if (mayHoldOpaqueId(text))
        text = replaceAll(text, p.opaqueID, u"<id>"_s);
    text = collapseSpaces(text);

    bool cut = false;
    const QString head = TextMeasure::firstCharacters(text, std::max(0, limit), &cut);
    return cut ? head + u"..."_s : text;
}

QString TextScrubber::arguments(const QStringList& args) const
{
    if (args.isEmpty())
        return QString();
    const QString& first = args.first();
    const ScrubPatterns& p = ScrubPatterns::get();
    if (p.secretCommands.contains(first)) {
        if (first == u"config" && args.size() > 1 && p.configSubcommands.contains(args.at(1)))
            return first + u' ' + args.at(1);
        return first;
    }
    // rclone reads the argument after an option that takes a value as that value even when it starts
    // with "-" (an obscured password may); only what is shaped like a flag is taken for the next
    // option. After a lone "--" every argument is a name or a path.
    const auto takesAsValue = [&](const QString& next) {
        return !next.startsWith(u'-') || (next != u"--" && !p.flagShape.match(next).hasMatch());
    };
    QStringList out{JournalRedactor::word(first)};
    bool optionsEnded = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (!optionsEnded && arg == u"--") {
            optionsEnded = true;
            out << arg;
        } else if (!optionsEnded && arg.startsWith(u'-') && arg.size() > 1) {
            const qsizetype eq = arg.indexOf(u'=');
            const QString name = eq < 0 ? arg : arg.left(eq);
            const QString n = JournalRedactor::word(name);
            if (eq >= 0) {
                out << n + u'=' + optionValue(arg.mid(eq + 1), n);
            } else if (i + 1 < args.size() && takesAsValue(args.at(i + 1)) && !p.switchFlags.contains(name)) {
                out << n + u'=' + optionValue(args.at(i + 1), n);
                ++i;
            } else {
                out << n;
            }
        } else {
            out << m_redactor.location(arg);
        }
    }
    return out.join(u' ');
}

} // namespace RcloneKit
