#include "RcloneKit/Journal/TextScrubber.h"

#include "RcloneKit/Journal/ScrubPatterns.h"
#include "RcloneKit/Util/TextMeasure.h"

#include <QStringView>
#include <algorithm>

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
    if (TextMeasure::characterCount(inside) > 200)
        return u"\"<q>\""_s;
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

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// What the pattern engine counts as a word character.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c.category() == QChar::Punctuation_Connector;
}

// Long opaque identifiers become "<id>": a run of at least 24 ASCII letters, digits, "_" or "-"
// holding a digit, or a run of at least 40 ASCII letters, each beginning and ending with a word
// character. One pass over the text: a pattern that looks ahead for the digit from every word
// boundary takes time in the square of a long hyphenated run.
QString opaqueIds(const QString& text)
{
    QString out;
    qsizetype last = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (!isIdChar(text.at(i))) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && isIdChar(text.at(end)))
            ++end;
        // The edges of a match are word characters: hyphens at the ends of the run stay.
        qsizetype a = i;
        while (a < end && text.at(a) == u'-')
            ++a;
        qsizetype b = end;
        while (b > a && text.at(b - 1) == u'-')
            --b;
        bool digit = false;
        for (qsizetype k = a; k < b && !digit; ++k)
            digit = text.at(k).isDigit();
        if (digit && b - a >= 24) {
            out += QStringView(text).mid(last, a - last);
            out += u"<id>"_s;
            last = b;
        } else if (!digit) {
            // Letter runs between hyphens (a hyphen is no word character, so it bounds a word).
            qsizetype k = a;
            while (k < b) {
                qsizetype e = k;
                while (e < b && isAsciiLetter(text.at(e)))
                    ++e;
                const bool bounded = e == b || text.at(e) == u'-';
                if (e - k >= 40 && bounded) {
                    out += QStringView(text).mid(last, k - last);
                    out += u"<id>"_s;
                    last = e;
                }
                k = e;
                while (k < b && !isAsciiLetter(text.at(k)))
                    ++k;
            }
        }
        i = end;
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

// A path under a well-known top folder or under "~/", blanks allowed, up to ": ", a quote, ";" or
// the end, becomes "<path>"; one that meets "<" or ">" first is left to the other path steps. Each
// character is read a bounded number of times: once a run fails at "<", every start before it
// would fail there too.
QString spacedPaths(const QString& text)
{
    const QStringList& tops = ScrubPatterns::get().spacedTops;
    const qsizetype n = text.size();
    const auto startsHere = [&](qsizetype i) -> qsizetype {
        if (i > 0) {
            const QChar before = text.at(i - 1);
            if (isWordChar(before) || before == u':' || before == u'~' || before == u'<' || before == u'/')
                return -1;
        }
        if (text.at(i) == u'~')
            return i + 1 < n && text.at(i + 1) == u'/' ? i + 2 : -1;
        if (text.at(i) != u'/')
            return -1;
        for (const QString& top : tops) {
            if (QStringView(text).mid(i + 1, top.size()) != top)
                continue;
            const qsizetype after = i + 1 + top.size();
            if (after < n && text.at(after) == u'/')
                return after + 1;
            if (after >= n || !isWordChar(text.at(after)))
                return after;
        }
        return -1;
    };
    QString out;
    qsizetype last = 0;
    bool replaced = false;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype from = startsHere(i);
        if (from < 0) {
            ++i;
            continue;
        }
        qsizetype k = from;
        qsizetype end = -1;
        for (; k <= n; ++k) {
            if (k == n) {
                end = n;
                break;
            }
            const QChar c = text.at(k);
            if (c == u'"' || c == u'\'' || c == u';' || (c == u':' && k + 1 < n && text.at(k + 1) == u' ')) {
                end = k;
                break;
            }
            if (c == u'<' || c == u'>')
                break;
        }
        if (end < 0) {
            i = k + 1;
            continue;
        }
        out += QStringView(text).mid(last, i - last);
        out += u"<path>"_s;
        last = end;
        replaced = true;
        i = end > i ? end : i + 1;
    }
    if (!replaced)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

bool isKeyChar(QChar c)
{
    return isIdChar(c) || c == u'.';
}

// The value of a pair whose key names a user, a host, an account or a secret ("user=jane",
// "host: nas", "secret_access_key: x", `"account":"x"`) is hidden; the key stays, so the line still
// says what was wrong. A separator ":" counts when a blank follows it or the key is quoted, so remote
// locations ("box:Photos") are left to the remote step. A three-digit status after "token:" ("cannot
// fetch token: 400 Bad Request") is kept: it explains the failure and names nobody.
QString namingPairs(const QString& text)
{
    const QStringList& words = ScrubPatterns::get().namingKeyWords;
    const qsizetype n = text.size();
    QString out;
    qsizetype last = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar sep = text.at(i);
        if (sep != u'=' && sep != u':')
            continue;
        qsizetype keyEnd = i;
        if (sep == u'=')
            while (keyEnd > last && text.at(keyEnd - 1) == u' ')
                --keyEnd;
        bool quotedKey = false;
        if (keyEnd > last && (text.at(keyEnd - 1) == u'"' || text.at(keyEnd - 1) == u'\'')) {
            quotedKey = true;
            --keyEnd;
        }
        qsizetype keyStart = keyEnd;
        while (keyStart > last && isKeyChar(text.at(keyStart - 1)))
            --keyStart;
        if (keyStart == keyEnd)
            continue;
        if (sep == u':' && !quotedKey && !(i + 1 < n && text.at(i + 1).isSpace()))
            continue;
        const QString key = text.mid(keyStart, keyEnd - keyStart).toLower();
        const auto named =
            std::find_if(words.begin(), words.end(), [&](const QString& w) { return key.contains(w); });
        if (named == words.end())
            continue;
        qsizetype v = i + 1;
        while (v < n && text.at(v) == u' ')
            ++v;
        if (v >= n || text.at(v) == u'<')
            continue;
        qsizetype valueEnd = v;
        const QChar open = text.at(v);
        if (open == u'"' || open == u'\'') {
            const qsizetype close = text.indexOf(open, v + 1);
            if (close > v)
                valueEnd = close + 1;
        }
        if (valueEnd == v) {
            static const QString stops = u"\"',;&}|)]"_s;
            while (valueEnd < n && !text.at(valueEnd).isSpace() && !stops.contains(text.at(valueEnd)))
                ++valueEnd;
        }
        if (valueEnd == v)
            continue;
        const QStringView value = QStringView(text).mid(v, valueEnd - v);
        const bool status = sep == u':' && value.size() == 3 &&
                            std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); }) &&
                            valueEnd + 1 < n && text.at(valueEnd) == u' ' && text.at(valueEnd + 1).isUpper();
        if (status)
            continue;
        const bool secret = *named != u"user" && *named != u"host" && *named != u"account";
        out += QStringView(text).mid(last, v - last);
        out += secret ? u"<secret>"_s : u"<hidden>"_s;
        last = valueEnd;
        i = valueEnd - 1;
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

// rclone quotes a configuration line it cannot parse, and such a line may hold anything (a secret,
// a user, a host). Only the fact stays: the quote to the end of its line is dropped.
QString withoutParseQuotes(const QString& text)
{
    static const QString phrase = u"could not parse line"_s;
    qsizetype at = text.indexOf(phrase, 0, Qt::CaseInsensitive);
    if (at < 0)
        return text;
    QString out;
    qsizetype last = 0;
    while (at >= 0) {
        qsizetype end = at + phrase.size();
        while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        out += QStringView(text).mid(last, at - last);
        out += phrase;
        last = end;
        at = text.indexOf(phrase, end, Qt::CaseInsensitive);
    }
    out += QStringView(text).mid(last);
    return out;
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

QString TextScrubber::hosts(const QString& input, bool bare) const
{
    QString text = input;
    for (const QRegularExpression& host : bare ? m_tables.bareHosts : m_tables.hosts)
        text = replaceAll(text, host, u"<host>"_s);
    return text;
}

QString TextScrubber::message(const QString& input, int limit) const
{
    const ScrubPatterns& p = ScrubPatterns::get();
    const QString unquoted = withoutParseQuotes(input);
    QString text;
    text.reserve(unquoted.size());
    for (QChar c : unquoted) {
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
    if (text.contains(u"--"))
        text = replaceEach(text, p.secretFlag, [](const QRegularExpressionMatch& m) {
            const QString value = m.captured(3);
            const bool plain = value == u"true" || value == u"false";
            return m.captured(1) + m.captured(2) + (plain ? value : u"<secret>"_s);
        });
    if (hasSeparator)
        text = namingPairs(text);
    if (text.contains(u"://"))
        text = replaceEach(text, p.url, address);
    if (text.contains(u'@'))
        text = replaceAll(text, p.atSign, u"<email>"_s);
    if (mayHoldIPv4(text))
        text = replaceAll(text, p.ipv4, u"<ip>"_s);
    if (text.contains(u'['))
        text = replaceAll(text, p.ipv6, u"<ip>"_s);
    if (text.contains(u"::") || text.count(u':') >= 7)
        text = replaceAll(text, p.ipv6Bare, u"<ip>"_s);
    if (text.contains(u"lookup "))
        text = replaceAll(text, p.lookup, u"lookup <host>"_s);
    // Dotted host names first: a remote tag must not take one of their labels. Remote names next,
    // then the one-word host names, and only where they stand as a host, so that a remote named
    // like its host keeps its tag and a host called "server" leaves the word alone.
    // A configured server before ":/" or ":~" is a host and the place on it ("nas.lan:/home/jane"),
    // unless a remote bears its name: then it is that remote's location.
    for (const QRegularExpression& host : m_tables.hostsBeforePath)
        text = replaceAll(text, host, u"<host>"_s);
    text = hosts(text, false);
    text = namedRemotes(text);
    text = hosts(text, true);
    if (text.contains(u">:"))
        text = replaceEach(text, p.hostPath,
                           [](const QRegularExpressionMatch& m) { return m.captured(1) + u":<path>"_s; });
    if (text.contains(u'"'))
        text = replaceEach(text, p.doubleQuoted, quoted);
    if (text.contains(u'\''))
        text = replaceEach(text, p.singleQuoted, quoted);
    if (m_tables.homePattern.isValid() && !m_tables.homePattern.pattern().isEmpty() &&
        text.contains(m_tables.home))
        text = replaceAll(text, m_tables.homePattern, u"~"_s);
    if (text.contains(u'/') || text.contains(u'~')) {
        text = spacedPaths(text);
        text = replaceAll(text, p.absolutePath, u"<path>"_s);
        text = replaceAll(text, p.homePath, u"<path>"_s);
    }
    if (text.contains(u'.'))
        text = replaceEach(text, p.fileName, [](const QRegularExpressionMatch& m) {
            return u"<file>."_s + m.captured(1).toLower();
        });
    text = opaqueIds(text);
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
