#include "RcloneKit/Journal/ScrubPatterns.h"

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

QRegularExpression rx(const QString& pattern, QRegularExpression::PatternOptions extra = {})
{
    QRegularExpression r(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
    r.optimize();
    return r;
}

QString secretOnly(const QRegularExpressionMatch&)
{
    return u"<secret>"_s;
}

} // namespace

ScrubPatterns::ScrubPatterns()
{
    url = rx(
        uR"rx((?i)\b[a-z][a-z0-9+.\-]*://(?:[^\s"'<>)\[\]/]*\[[0-9a-z:.%]+\][^\s"'<>)\]]*|[^\s"'<>)\]]+))rx"_s);
    atSign = rx(uR"rx(\S*@\S*)rx"_s);
    ipv4 = rx(uR"rx(\b\d{1,3}(?:\.\d{1,3}){3}\b)rx"_s);
    ipv6 = rx(uR"rx(\[[0-9a-fA-F:]{3,}\])rx"_s);
    // An address written without brackets: eight groups, or fewer with "::" standing for the rest,
    // perhaps with a zone ("fe80::1%eth0"). Clock times and hardware addresses have neither shape.
    {
        const QString h = u"[0-9A-Fa-f]{1,4}"_s;
        const QStringList shapes{
            u"(?:%1:){7}%1"_s.arg(h),
            u"(?:%1:){1,7}:"_s.arg(h),
            u"(?:%1:){1,6}:%1"_s.arg(h),
            u"(?:%1:){1,5}(?::%1){1,2}"_s.arg(h),
            u"(?:%1:){1,4}(?::%1){1,3}"_s.arg(h),
            u"(?:%1:){1,3}(?::%1){1,4}"_s.arg(h),
            u"(?:%1:){1,2}(?::%1){1,5}"_s.arg(h),
            u"%1:(?::%1){1,6}"_s.arg(h),
            u":(?::%1){1,7}"_s.arg(h),
        };
        ipv6Bare = rx(uR"rx((?<![\w:.%])(?:)rx"_s + shapes.join(u'|') + uR"rx()(?:%[\w.\-]+)?(?![\w:]))rx"_s);
    }
    hostPath = rx(uR"rx((<host>|<ip>):[/~][^\s"'<>]*)rx"_s);
    secretFlag = rx(
        uR"rx((?<![\w\-])(--[A-Za-z0-9][A-Za-z0-9_\-]*(?:pass|secret|key|token)[A-Za-z0-9_\-]*)(=|\s+)(?!-)("[^"]*"|'[^']*'|[^\s"',;&}|)\]]+))rx"_s,
        QRegularExpression::CaseInsensitiveOption);
    // Quoted parts of any length: one over the length a name may have is hidden whole.
    doubleQuoted = rx(uR"rx("([^"]*)")rx"_s);
    singleQuoted = rx(uR"rx((?<![\w])'([^']+)'(?![\w]))rx"_s);
    tag = rx(uR"rx(^[a-z0-9]+~[0-9a-f]{6}(?::(.*))?$)rx"_s);
    absolutePath = rx(uR"rx((?<![\w:~</])/(?:[^\s/"'<>]+/)+[^\s/"'<>]*)rx"_s);
    homePath = rx(uR"rx((?<![\w])~/[^\s"'<>]*)rx"_s);
    fileName = rx(
        uR"rx([^\s"'<>/]+\.(mov|mp4|m4v|mxf|r3d|braw|ari|arx|dng|cr2|cr3|nef|arw|wav|aif|aiff|mp3|m4a|aac|flac|jpg|jpeg|png|tif|tiff|exr|dpx|psd|pdf|zip|rar|tar|gz|drx|drp|prproj|aep|nk|blend|ai|indd|docx?|xlsx?|pptx?|key|numbers|pages|srt|xml|edl|aaf|cube|lut|ale|csv)\b)rx"_s,
        QRegularExpression::CaseInsensitiveOption);
    sanitizedAddress = rx(uR"rx(^[a-z][a-z0-9+.\-]*://(?:<host>|[a-z0-9.\-]+)(?:/<path>)?$)rx"_s);
    lookup = rx(uR"rx(\blookup (?!<)[^\s:;,"'<>|]+)rx"_s);
    advisedRemote = rx(uR"rx((config reconnect |file system for "|remote "?)([^\s":/]+):)rx"_s);
    plainValue = rx(
        uR"rx(^(?:[0-9]+(?:\.[0-9]+)?[A-Za-z]{0,3}|true|false|[A-Z]{3,9}|off|[0-9]+[smhd][0-9smhd]*)$)rx"_s);
    flagShape = rx(uR"rx(^(?:--[a-z0-9][a-z0-9\-]*(?:=[\s\S]*)?|-[A-Za-z]{1,4})$)rx"_s);
    keptQuoted = QStringList{u"invalid_grant"_s,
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
    serviceDomains = QStringList{u"googleapis.com"_s,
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
    secretCommands = QStringList{u"config"_s,          u"obscure"_s, u"reveal"_s, u"authorize"_s, u"crypt"_s,
                                 u"genautocomplete"_s, u"serve"_s,   u"mount"_s,  u"nfsmount"_s,  u"rcd"_s};
    configSubcommands =
        QStringList{u"create"_s,   u"update"_s,    u"delete"_s,     u"file"_s,    u"dump"_s,
                    u"show"_s,     u"reconnect"_s, u"touch"_s,      u"paths"_s,   u"providers"_s,
                    u"redacted"_s, u"userinfo"_s,  u"disconnect"_s, u"password"_s};
    switchFlags = QStringList{u"--use-json-log"_s,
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

    spacedTops = QStringList{u"Users"_s,        u"Volumes"_s, u"private"_s, u"tmp"_s,   u"var"_s,
                             u"Applications"_s, u"Library"_s, u"System"_s,  u"opt"_s,   u"usr"_s,
                             u"home"_s,         u"mnt"_s,     u"Network"_s, u"media"_s, u"run"_s,
                             u"root"_s,         u"srv"_s,     u"etc"_s,     u"snap"_s};
    namingKeyWords =
        QStringList{u"user"_s, u"host"_s, u"account"_s, u"secret"_s, u"key"_s, u"token"_s, u"pass"_s};

    secretRules.push_back({rx(uR"rx((?i)\b(Bearer|Basic)\s+[A-Za-z0-9._~+/=\-]+)rx"_s),
                           {},
                           Qt::CaseInsensitive,
                           [](const QRegularExpressionMatch& m) { return m.captured(1) + u" <secret>"_s; }});
    secretRules.push_back(
        {rx(uR"rx((?i)\b(access[_-]?token|refresh[_-]?token|id[_-]?token|client[_-]?secret|secret|password|passwd|pwd|api[_-]?key|apikey|authorization|credentials?)\b(["']?\s*[:=]\s*)["']?[^\s"',;&}]+["']?)rx"_s),
         {},
         Qt::CaseSensitive,
         [](const QRegularExpressionMatch& m) { return m.captured(1) + m.captured(2) + u"<secret>"_s; }});
    secretRules.push_back(
        {rx(uR"rx((?i)\b(token|pass|auth|signature|sig|cookie|session)\b(?:(=)|(["']\s*:\s*))["']?[^\s"',;&}]+["']?)rx"_s),
         {},
         Qt::CaseSensitive,
         [](const QRegularExpressionMatch& m) {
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
    // Amazon access key ids: a four-letter kind and sixteen capitals or digits.
    secretRules.push_back(
        {rx(uR"rx(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)rx"_s), u"A"_s, Qt::CaseSensitive, secretOnly});
    secretRules.push_back({rx(uR"rx(\beyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]+\.[A-Za-z0-9_\-]*)rx"_s), u"eyJ"_s,
                           Qt::CaseSensitive, secretOnly});
    // Tokens of services a user's scripts and helpers talk to, which rclone passes on in its errors:
    // Slack bot, user, app and refresh tokens, GitHub and GitLab access tokens, and the secret keys of
    // the API vendors that write "sk-" or "sk_live_" before them.
    secretRules.push_back(
        {rx(uR"rx(\bxox[abeoprs]-[A-Za-z0-9\-]{8,})rx"_s), u"xox"_s, Qt::CaseSensitive, secretOnly});
    secretRules.push_back(
        {rx(uR"rx(\bxapp-[A-Za-z0-9\-]{8,})rx"_s), u"xapp-"_s, Qt::CaseSensitive, secretOnly});
    secretRules.push_back(
        {rx(uR"rx(\bgh[pousr]_[A-Za-z0-9]{20,})rx"_s), u"_"_s, Qt::CaseSensitive, secretOnly});
    secretRules.push_back(
        {rx(uR"rx(\bgithub_pat_[A-Za-z0-9_]{20,})rx"_s), u"github_pat_"_s, Qt::CaseSensitive, secretOnly});
    secretRules.push_back(
        {rx(uR"rx(\bglpat-[A-Za-z0-9_\-]{16,})rx"_s), u"glpat-"_s, Qt::CaseSensitive, secretOnly});
    secretRules.push_back({rx(uR"rx(\b(?:sk|rk)(?:-|_live_|_test_)[A-Za-z0-9_\-]{16,})rx"_s), u"k"_s,
                           Qt::CaseSensitive, secretOnly});
}

const ScrubPatterns& ScrubPatterns::get()
{
    static const ScrubPatterns p;
    return p;
}

} // namespace RcloneKit
