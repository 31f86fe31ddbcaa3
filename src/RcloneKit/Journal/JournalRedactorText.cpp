// Scrubbing free text and command lines: the part of the redactor that reads text nobody chose for
// the journal (error output, service answers, argument lists).

#include "RcloneKit/Journal/JournalRedactor.h"
#include "RcloneKit/Util/TextMeasure.h"

#include <QStringView>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// Compiles the pattern here and not at its first match. The Unicode option makes \w, \d, \s and \b
// cover letters and digits outside ASCII, so a boundary test such as (?<![\w]) takes "é" for part
// of a word.
QRegularExpression rx(const QString& pattern, QRegularExpression::PatternOptions extra = {})
{
    QRegularExpression r(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
    r.optimize();
    return r;
}

// The patterns that need nothing from a redactor's tables. Several are written to leave alone what
// an earlier step of message() put in, so before a placeholder is respelled, check it against tag,
// sanitizedAddress and the character classes that exclude "<" and ">".
struct Patterns {
    struct SecretRule {
        QRegularExpression pattern;
        QString needle; // cheap test before the pattern runs (empty: always run)
        // With an empty needle this no longer speaks of letter case: message() then reads
        // CaseInsensitive as "run only if bearer or basic occurs" and CaseSensitive as "run only
        // if ':' or '=' occurs". A new rule without a needle has to fit one of the two, or it is
        // skipped.
        Qt::CaseSensitivity needleCase;
        // A plain function pointer, so only a lambda without captures fits.
        QString (*replace)(const QRegularExpressionMatch&);
    };

    // Applied in the order of insertion, each rule to the result of the one before.
    std::vector<SecretRule> secretRules;
    // A host written as a bracketed IPv6 address belongs to its address: stopping at its "]" would
    // leave the port and path behind in the clear.
    QRegularExpression url = rx(
        uR"rx((?i)\b[a-z][a-z0-9+.\-]*://(?:[^\s"'<>)\[\]/]*\[[0-9a-z:.%]+\][^\s"'<>)\]]*|[^\s"'<>)\]]+))rx"_s);
    QRegularExpression atSign = rx(uR"rx(\S*@\S*)rx"_s);
    QRegularExpression ipv4 = rx(uR"rx(\b\d{1,3}(?:\.\d{1,3}){3}\b)rx"_s);
    QRegularExpression ipv6 = rx(uR"rx(\[[0-9a-fA-F:]{3,}\])rx"_s);
    QRegularExpression doubleQuoted = rx(uR"rx("([^"]{0,200})")rx"_s);
    // The look-arounds keep apostrophes inside words, as in "can't", from opening or closing a
    // quotation.
    QRegularExpression singleQuoted = rx(uR"rx((?<![\w])'([^']{1,200})'(?![\w]))rx"_s);
    // The shape of a finished tag, alone or followed by ":" and a path: "drive~e0337d" and
    // "drive~e0337d:/d2" both match. It has to follow what tag() produces.
    QRegularExpression tag = rx(uR"rx(^[a-z0-9]+~[0-9a-f]{6}(?::(.*))?$)rx"_s);
    // Paths that may contain blanks. Because a blank cannot end them, they must start at a
    // well-known root or "~/", and they run to the first ": ", quote, ";" or the end of the text.
    QRegularExpression spacedPath = rx(
        uR"rx((?<![\w:~</])(?:/(?:Users|Volumes|private|tmp|var|Applications|Library|System|opt|usr|home|mnt|Network|media|run|root|srv|etc|snap)(?:/|\b)|~/)[^"'<>;]*?(?=: |"|'|;|$))rx"_s);
    QRegularExpression absolutePath = rx(uR"rx((?<![\w:~</])/(?:[^\s/"'<>]+/)+[^\s/"'<>]*)rx"_s);
    // Unlike spacedPath this also matches right after a colon, so "<host>:~/clips" becomes
    // "<host>:<path>".
    QRegularExpression homePath = rx(uR"rx((?<![\w])~/[^\s"'<>]*)rx"_s);
    QRegularExpression fileName = rx(
        uR"rx([^\s"'<>/]+\.(mov|mp4|m4v|mxf|r3d|braw|ari|arx|dng|cr2|cr3|nef|arw|wav|aif|aiff|mp3|m4a|aac|flac|jpg|jpeg|png|tif|tiff|exr|dpx|psd|pdf|zip|rar|tar|gz|drx|drp|prproj|aep|nk|blend|ai|indd|docx?|xlsx?|pptx?|key|numbers|pages|srt|xml|edl|aaf|cube|lut|ale|csv)\b)rx"_s,
        QRegularExpression::CaseInsensitiveOption);
    // Two shapes: 24 or more identifier characters with a digit among them, or 40 or more letters
    // alone, so that a long ordinary word is kept. mayHoldOpaqueId() relies on 24 being the
    // smaller bound.
    QRegularExpression opaqueID =
        rx(uR"rx(\b(?=[A-Za-z0-9_\-]*\d)[A-Za-z0-9_\-]{24,}\b|\b[A-Za-z]{40,}\b)rx"_s);
    // What address() returns, so that a URL in quotes which has already been reduced survives
    // quoted(). The two must change together.
    QRegularExpression sanitizedAddress =
        rx(uR"rx(^[a-z][a-z0-9+.\-]*://(?:<host>|[a-z0-9.\-]+)(?:/<path>)?$)rx"_s);
    // Phrases that are followed by a remote name even when that name is in no table. The closing
    // colon is matched outside both groups, so the replacement has to add it again.
    QRegularExpression advisedRemote =
        rx(uR"rx((config reconnect |file system for "|remote "?)([^\s":/]+):)rx"_s);
    // Values that pass unchanged: numbers with a short unit ("16M", "1.5G"), booleans, words in
    // capitals such as "INFO", "off", and durations such as "1h30m".
    QRegularExpression plainValue = rx(
        uR"rx(^(?:[0-9]+(?:\.[0-9]+)?[A-Za-z]{0,3}|true|false|[A-Z]{3,9}|off|[0-9]+[smhd][0-9smhd]*)$)rx"_s);
    // "--transfers=4" and "-vv" have this shape; "-Xy_9z" has not, because a short flag is one to
    // four letters. [\s\S] lets a value after "=" hold line breaks.
    QRegularExpression flagShape = rx(uR"rx(^(?:--[a-z0-9][a-z0-9\-]*(?:=[\s\S]*)?|-[A-Za-z]{1,4})$)rx"_s);

    Patterns();
};

QString secretOnly(const QRegularExpressionMatch&)
{
    return u"<secret>"_s;
}

Patterns::Patterns()
{
    // Has to run before the key and value rule below. "Authorization: Bearer abc" becomes
    // "Authorization: Bearer <secret>" here and "Authorization: <secret> <secret>" there. The
    // other way round, the second rule would replace only the word "Bearer", and "abc" would no
    // longer have a scheme in front of it.
    secretRules.push_back({rx(uR"rx((?i)\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=\-]+)rx"_s),
                           {},
                           Qt::CaseInsensitive,
                           [](const QRegularExpressionMatch& m) { return m.captured(1) + u" <secret>"_s; }});
    secretRules.push_back(
        {rx(uR"rx((?i)\b(access[_-]?token|refresh[_-]?token|id[_-]?token|client[_-]?secret|secret|password|passwd|pwd|api[_-]?key|apikey|authorization|credentials?)\b(["']?\s*[:=]\s*)["']?[^\s"',;&}]+["']?)rx"_s),
         {},
         Qt::CaseSensitive,
         [](const QRegularExpressionMatch& m) { return m.captured(1) + m.captured(2) + u"<secret>"_s; }});
    // These words are common in prose, so a bare colon is not enough: "token: expired" stays,
    // while "token=abc" becomes "token=<secret>". A quoted key followed by a colon counts as well.
    secretRules.push_back(
        {rx(uR"rx((?i)\b(token|pass|auth|signature|sig|cookie|session)\b(?:(=)|(["']\s*:\s*))["']?[^\s"',;&}]+["']?)rx"_s),
         {},
         Qt::CaseSensitive,
         [](const QRegularExpressionMatch& m) {
             // Just one of groups 2 and 3 takes part in a match; the other is empty and adds
             // nothing.
             return m.captured(1) + m.captured(2) + m.captured(3) + u"<secret>"_s;
         }});
    // Token shapes the vendors publish: Google access tokens, Google refresh tokens, Dropbox
    // short-lived tokens, Google API keys, Google client secrets and JSON Web Tokens.
    secretRules.push_back(
        {rx(uR"rx(ya29\.[A-Za-z0-9._\-]+)rx"_s), u"ya29."_s, Qt::CaseSensitive, secretOnly});
    secretRules.push_back(
        {rx(uR"rx(\b1//[A-Za-z0-9._\-]{10,})rx"_s), u"1//"_s, Qt::CaseSensitive, secretOnly});
    secretRules.push_back(
        {rx(uR"rx(\bsl\.[A-Za-z0-9._\-]{20,})rx"_s), u"sl."_s, Qt::CaseSensitive, secretOnly});
    secretRules.push_back(
        {rx(uR"rx(\bAIza[A-Za-z0-9._\-]{20,})rx"_s), u"AIza"_s, Qt::CaseSensitive, secretOnly});
    secretRules.push_back(
        {rx(uR"rx(\bGOCSPX-[A-Za-z0-9._\-]+)rx"_s), u"GOCSPX-"_s, Qt::CaseSensitive, secretOnly});
    // The third part may be empty, so an unsigned token that ends in "." matches too.
    secretRules.push_back({rx(uR"rx(\beyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]*)rx"_s), u"eyJ"_s,
                           Qt::CaseSensitive, secretOnly});
}

// Compiled once for the process on the first call; C++ makes the initialisation of a local static
// thread-safe. The constructor must not call this function, directly or through quoted() or
// optionValue(), since that would re-enter the initialisation.
const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

// One pass over the text as it came in: what a replacement returns is not searched again by the
// same pattern. Callers may assign the result to the string they passed, because the result is
// complete before the assignment.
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

// Inserts the text literally. QString::replace() with a pattern would read "\1" in it as a
// back-reference.
QString replaceAll(const QString& text, const QRegularExpression& pattern, const QString& with)
{
    return replaceEach(text, pattern, [&](const QRegularExpressionMatch&) { return with; });
}

// Error codes that may stay readable inside quotes. Entries must be lower case, because quoted()
// lowers the text before it looks here; the spelling of the message itself is what gets written.
const QStringList& keptQuoted()
{
    static const QStringList words{u"invalid_grant"_s,
                                   u"invalid_client"_s,
                                   u"unauthorized_client"_s,
                                   u"access_denied"_s,
                                   u"invalid_request"_s,
                                   u"ratelimitexceeded"_s,
                                   u"userratelimitexceeded"_s,
                                   u"dailylimitexceeded"_s,
                                   u"storagequotaexceeded"_s,
                                   u"downloadquotaexceeded"_s,
                                   u"sharingratelimitexceeded"_s,
                                   u"forbidden"_s,
                                   u"notfound"_s,
                                   u"backenderror"_s,
                                   u"internalerror"_s,
                                   u"autherror"_s,
                                   u"insufficientfilepermissions"_s,
                                   u"cannotdownloadabusivefile"_s,
                                   u"teamdriveaccessdenied"_s,
                                   u"quotaexceeded"_s,
                                   u"limitexceeded"_s,
                                   u"too_many_requests"_s,
                                   u"too_many_write_operations"_s};
    return words;
}

// Hosts that address() leaves readable, together with their subdomains. Entries must be lower case
// and without a port or a leading dot.
const QStringList& serviceDomains()
{
    static const QStringList domains{u"googleapis.com"_s,
                                     u"accounts.google.com"_s,
                                     u"gstatic.com"_s,
                                     u"googleusercontent.com"_s,
                                     u"dropbox.com"_s,
                                     u"dropboxapi.com"_s,
                                     u"dropboxusercontent.com"_s,
                                     u"login.microsoftonline.com"_s,
                                     u"login.live.com"_s,
                                     u"halvane.com"_s,
                                     u"firebaseapp.com"_s,
                                     u"web.app"_s,
                                     u"firebaseio.com"_s,
                                     u"github.com"_s,
                                     u"rclone.org"_s};
    return domains;
}

// Commands whose remaining arguments arguments() drops altogether.
const QStringList& secretCommands()
{
    static const QStringList words{
        u"config"_s,          u"obscure"_s, u"reveal"_s, u"authorize"_s, u"crypt"_s,
        u"genautocomplete"_s, u"serve"_s,   u"mount"_s,  u"nfsmount"_s,  u"rcd"_s};
    return words;
}

// The second words that may follow "config" in the journal; with any other, just "config" is
// written.
const QStringList& configSubcommands()
{
    static const QStringList words{u"create"_s,     u"update"_s,    u"delete"_s,    u"file"_s,
                                   u"dump"_s,       u"show"_s,      u"reconnect"_s, u"touch"_s,
                                   u"paths"_s,      u"providers"_s, u"redacted"_s,  u"userinfo"_s,
                                   u"disconnect"_s, u"password"_s};
    return words;
}

// Flags that take no value. A flag of that kind missing here would swallow the argument after it:
// "--dry-run home:/x" would come out as "--dry-run=<v>" and the location would be lost.
const QStringList& switchFlags()
{
    static const QStringList words{u"--use-json-log"_s,
                                   u"--dry-run"_s,
                                   u"-n"_s,
                                   u"--fast-list"_s,
                                   u"--no-traverse"_s,
                                   u"--ignore-existing"_s,
                                   u"--no-mimetype"_s,
                                   u"--files-only"_s,
                                   u"--dirs-only"_s,
                                   u"-v"_s,
                                   u"-vv"_s,
                                   u"-q"_s,
                                   u"--progress"_s,
                                   u"-P"_s,
                                   u"--checksum"_s,
                                   u"--size-only"_s,
                                   u"--update"_s,
                                   u"--no-check-dest"_s,
                                   u"--immutable"_s,
                                   u"--json"_s,
                                   u"--use-server-modtime"_s,
                                   u"--drive-shared-with-me"_s,
                                   u"--drive-skip-gdocs"_s,
                                   u"--drive-use-trash"_s,
                                   u"--ignore-size"_s,
                                   u"--ignore-times"_s,
                                   u"--metadata"_s,
                                   u"--links"_s,
                                   u"-l"_s,
                                   u"--copy-links"_s,
                                   u"-L"_s};
    return words;
}

QString address(const QRegularExpressionMatch& m)
{
    const QString text = m.captured(0);
    const qsizetype sep = text.indexOf(u"://");
    if (sep < 0)
        return u"<url>"_s;
    const QString scheme = text.left(sep).toLower();
    const QString rest = text.mid(sep + 3);
    // The authority ends at whichever of "/", "?" and "#" comes first, so a query without a path
    // is cut off as well.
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
    for (const QString& domain : serviceDomains()) {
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

// Decides what may remain between quotes; what no test recognises becomes "<q>". It serves both
// quote styles and answers in double quotes, so 'forbidden' comes out as "forbidden".
QString quoted(const QRegularExpressionMatch& m)
{
    const Patterns& p = patterns();
    const QString inside = m.captured(1);
    auto inQuotes = [](const QString& t) { return u'"' + t + u'"'; };
    if (inside.isEmpty())
        return u"\"\""_s;
    if (keptQuoted().contains(inside.toLower()))
        return inQuotes(inside);
    if (p.tag.match(inside).hasMatch()) {
        const qsizetype colon = inside.indexOf(u':');
        if (colon < 0)
            return inQuotes(inside);
        // The tag stays and the path behind it goes: "drive~e0337d:/d2" becomes
        // "drive~e0337d:<path>", while "drive~e0337d:" keeps its bare colon.
        return inQuotes(inside.left(colon) + u':' + (colon + 1 < inside.size() ? u"<path>"_s : QString()));
    }
    // A placeholder from an earlier step, such as "<host>", says more than "<q>" would.
    if (inside.startsWith(u'<') && inside.endsWith(u'>'))
        return inQuotes(inside);
    if (p.sanitizedAddress.match(inside).hasMatch())
        return inQuotes(inside);
    return u"\"<q>\""_s;
}

// Tests the flag before the value, so a secret that looks like a plain number is still hidden.
QString optionValue(const QString& value, const QString& flag)
{
    const QString lower = flag.toLower();
    static const char16_t* const secretWords[] = {u"pass", u"secret", u"token",     u"key",       u"auth",
                                                  u"cred", u"cookie", u"client-id", u"client_id", u"user"};
    // Searched anywhere in the lowered flag name: "--drive-client-id" and "--sftp-key-file" are
    // both hidden. Only true and false get through, as they say no more than that a switch is set.
    for (const char16_t* w : secretWords) {
        if (lower.contains(QStringView(w)))
            return (value == u"true" || value == u"false") ? value : u"<hidden>"_s;
    }
    if (flag == u"--config")
        return u"<config>"_s;
    if (flag.startsWith(u"--files-from"))
        return u"<list>"_s;
    if (patterns().plainValue.match(value).hasMatch())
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
        // The lower of the two bounds in opaqueID; the test may say yes for nothing but must not
        // miss a match, so it has to follow that pattern.
        if (run >= 24)
            return true;
    }
    return false;
}

// Whether a digit, ".", digit sequence occurs: the least an IPv4 address needs.
bool mayHoldIPv4(const QString& text)
{
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        // isDigit() accepts decimal digits of other scripts, as \d does under the Unicode option.
        if (text.at(i) == u'.' && text.at(i - 1).isDigit() && text.at(i + 1).isDigit())
            return true;
    }
    return false;
}

} // namespace

// Works through the configured names first and then through names that only the wording gives
// away. Each replacement sees the result of the one before, so the longest-first order of the list
// matters: a short name must not break up a longer one that contains it.
QString JournalRedactor::namedRemotes(const QString& input) const
{
    QString text = input;
    for (const Tables::NamePattern& name : m_tables->names) {
        // Both spellings are tested, since a name with accents can arrive composed or decomposed
        // and the two do not compare equal.
        if (!text.contains(name.needle) && (name.nfdNeedle.isEmpty() || !text.contains(name.nfdNeedle)))
            continue;
        text = replaceAll(text, name.beforeColon, name.tag);
        text = replaceAll(text, name.quoted, u'"' + name.tag + u'"');
        if (name.wholeWord)
            text = replaceAll(text, *name.wholeWord, name.tag);
    }
    if (text.contains(u"remote") || text.contains(u"file system for") || text.contains(u"config reconnect")) {
        const Patterns& p = patterns();
        text = replaceEach(text, p.advisedRemote, [&](const QRegularExpressionMatch& m) {
            const QString named = m.captured(2);
            // A name tagged by the loop above is kept; tagging it again would give a tag that
            // matches no other entry for the same remote.
            const QString t = p.tag.match(named).hasMatch() ? named : tagForRemote(named);
            return m.captured(1) + t + u':';
        });
    }
    return text;
}

QString JournalRedactor::scrubHosts(const QString& input) const
{
    QString text = input;
    for (const QRegularExpression& host : m_tables->hosts)
        text = replaceAll(text, host, u"<host>"_s);
    return text;
}

// A chain in which the order carries meaning: secrets, URLs, mail and IP addresses, hosts, remote
// names, quotations, paths, file names, identifiers, then spacing and length. Cheap substring
// tests spare most texts the pattern engine; each has to let through everything its pattern could
// match.
QString JournalRedactor::message(const QString& input, int limit) const
{
    const Patterns& p = patterns();
    QString text;
    text.reserve(input.size());
    // An entry stays on one line: line breaks show as " | ", and other control characters become
    // blanks.
    for (QChar c : input) {
        if (c == u'\n')
            text += u" | "_s;
        else if (c.unicode() < 0x20)
            text += u' ';
        else
            text += c;
    }

    // Worked out once although the rules change the text: "<secret>" brings in no ":", "=" or
    // scheme word, so an outdated answer can at worst cost a needless run.
    const bool hasSeparator = text.contains(u':') || text.contains(u'=');
    // Qt's case-blind search is slow; one lower-cased copy answers the scheme test.
    const QString lower = text.toLower();
    const bool hasScheme = lower.contains(u"bearer") || lower.contains(u"basic");
    for (const Patterns::SecretRule& rule : p.secretRules) {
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
    text = scrubHosts(text);
    text = namedRemotes(text);
    // Comes after the remote names have been tagged; a quoted name still in the clear would become
    // "<q>" and could not be told from other names.
    if (text.contains(u'"'))
        text = replaceEach(text, p.doubleQuoted, quoted);
    if (text.contains(u'\''))
        text = replaceEach(text, p.singleQuoted, quoted);
    if (m_tables->homePattern.isValid() && !m_tables->homePattern.pattern().isEmpty() &&
        text.contains(m_tables->home))
        text = replaceAll(text, m_tables->homePattern, u"~"_s);
    if (text.contains(u'/') || text.contains(u'~')) {
        // The pattern that allows blanks goes first. For "/Volumes/My Disk/clip.mov: denied" it
        // gives "<path>: denied"; absolutePath would stop at the blank and leave "Disk/clip.mov"
        // behind.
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
    // Cut last, because a secret cut in half could be too short for its pattern. A negative limit
    // counts as 0, and the three dots come on top of the limit.
    const QString head = TextMeasure::firstCharacters(text, std::max(0, limit), &cut);
    return cut ? head + u"..."_s : text;
}

// Rewrites the list argument by argument. {"copy", "--transfers", "4", "--dry-run", "home:/x"}
// gives "copy --transfers=4 --dry-run" and then the location of "home:/x". An option and its value
// are joined with "=" whichever way they were passed.
QString JournalRedactor::arguments(const QStringList& args) const
{
    if (args.isEmpty())
        return QString();
    const QString& first = args.first();
    if (secretCommands().contains(first)) {
        if (first == u"config" && args.size() > 1 && configSubcommands().contains(args.at(1)))
            return first + u' ' + args.at(1);
        return first;
    }
    // rclone reads the argument after an option that takes a value as that value even when it starts
    // with "-" (an obscured password may); only what is shaped like a flag is taken for the next
    // option. After a lone "--" every argument is a name or a path.
    const auto takesAsValue = [&](const QString& next) {
        return !next.startsWith(u'-') || (next != u"--" && !patterns().flagShape.match(next).hasMatch());
    };
    QStringList out{word(first)};
    bool optionsEnded = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (!optionsEnded && arg == u"--") {
            optionsEnded = true;
            out << arg;
        } else if (!optionsEnded && arg.startsWith(u'-') && arg.size() > 1) {
            const qsizetype eq = arg.indexOf(u'=');
            const QString name = eq < 0 ? arg : arg.left(eq);
            const QString n = word(name);
            if (eq >= 0) {
                out << n + u'=' + optionValue(arg.mid(eq + 1), n);
            } else if (i + 1 < args.size() && takesAsValue(args.at(i + 1)) && !switchFlags().contains(name)) {
                // The value is consumed together with its flag. Without the step that follows, it
                // would come round again as an argument of its own and be written as a location, a
                // password included.
                out << n + u'=' + optionValue(args.at(i + 1), n);
                ++i;
            } else {
                out << n;
            }
        } else {
            out << location(arg);
        }
    }
    return out.join(u' ');
}

} // namespace RcloneKit
