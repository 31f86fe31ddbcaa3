/*
 * Renders journal values as text that keeps kinds, counts and shapes but puts tags or a general
 * place where remotes, servers and paths stood. render picks the form by a value's kind: names
 * become keyed tags, locations go through place and shaped, free text and commands go to
 * TextScrubber, which is given this redactor. The inputs sit in a Cell held by shared pointer, and
 * derive builds lookups and patterns from them once, on the first call of tables. After that the
 * tables are only read here, so threads can share them.
 */
#include "RcloneKit/Journal/JournalRedactor.h"

#include "RcloneKit/Journal/TextScrubber.h"

#include "RcloneKit/Util/TextMeasure.h"
#include "RcloneKit/Util/Trim.h"

#include <QMessageAuthenticationCode>
#include <QSet>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

bool isAsciiAlnum(char32_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// A remote with one of these names gets no wholeWord pattern in derive, since the bare word turns
// up in ordinary messages; before a colon or in quotes it is still found. Entries must be lower
// case, as the name is lowered before the test.
const QStringList& ordinaryWords()
{
    static const QStringList words{
        u"drive"_s,   u"dropbox"_s, u"onedrive"_s,     u"google"_s,   u"remote"_s,   u"local"_s,
        u"crypt"_s,   u"alias"_s,   u"union"_s,        u"backup"_s,   u"files"_s,    u"folder"_s,
        u"server"_s,  u"cloud"_s,   u"shared"_s,       u"personal"_s, u"private"_s,  u"public"_s,
        u"storage"_s, u"photos"_s,  u"videos"_s,       u"media"_s,    u"work"_s,     u"home"_s,
        u"main"_s,    u"test"_s,    u"temp"_s,         u"data"_s,     u"sign"_s,     u"token"_s,
        u"error"_s,   u"failed"_s,  u"network"_s,      u"upload"_s,   u"download"_s, u"transfer"_s,
        u"account"_s, u"client"_s,  u"configuration"_s};
    return words;
}

// The types of file a shape may name. A dotted name is often no file type at all but part of a
// person's or a project's name ("alice.smith", "acme.q3"): only a known type, or a number such as the
// parts of a split archive have, is kept.
bool isFileType(const QString& ext)
{
    static const QSet<QString> types = [] {
        const char* const known[] = {
            // pictures and camera files
            "jpg", "jpeg", "jpe", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif", "svg",
            "psd", "psb", "xcf", "exr", "dpx", "tga", "ico", "raw", "dng", "cr2", "cr3", "crw", "nef", "nrw",
            "arw", "srf", "sr2", "raf", "orf", "rw2", "pef", "srw", "x3f", "iiq", "3fr", "erf", "kdc",
            // video and its projects
            "mov", "mp4", "m4v", "mkv", "avi", "wmv", "webm", "mpg", "mpeg", "m2ts", "mts", "ts", "vob",
            "mxf", "r3d", "braw", "ari", "arx", "flv", "3gp", "ogv", "prproj", "aep", "drp", "drx", "fcpx",
            "veg", "nk", "blend", "c4d", "ma", "mb", "fbx", "obj", "abc", "usd", "usdz", "stl", "glb", "gltf",
            "srt", "vtt", "ass", "ssa", "sub", "cube", "lut", "3dl", "ale", "edl", "aaf", "otio", "xml",
            // sound
            "wav", "aif", "aiff", "aifc", "mp3", "m4a", "aac", "flac", "alac", "ogg", "oga", "opus", "wma",
            "mid", "midi", "caf", "sesx", "als", "ptx",
            // documents and data
            "pdf", "doc", "docx", "dot", "dotx", "xls", "xlsx", "xlsm", "ppt", "pptx", "pps", "odt", "ods",
            "odp", "odg", "rtf", "txt", "text", "md", "rst", "tex", "csv", "tsv", "json", "jsonl", "yaml",
            "yml", "toml", "ini", "cfg", "conf", "log", "html", "htm", "xhtml", "css", "epub", "mobi", "azw3",
            "djvu", "pages", "key", "numbers", "indd", "idml", "ai", "eps", "ps", "sketch", "xd", "vsdx",
            "msg", "eml", "mbox", "ics", "vcf", "db", "sqlite", "sql", "mdb", "accdb", "parquet", "avro",
            "orc", "h5", "hdf5", "nc", "rdata", "ipynb", "gpx", "kml", "kmz", "shp", "dwg", "dxf", "skp",
            "step", "stp", "iges", "igs",
            // archives, disk images, packages and partial files
            "zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "tbz", "xz", "txz", "zst", "lz", "lz4", "lzma",
            "z", "cab", "arj", "dmg", "iso", "img", "vhd", "vhdx", "vmdk", "qcow2", "ova", "ovf", "bin",
            "cue", "dat", "deb", "rpm", "apk", "ipa", "appx", "msi", "exe", "jar", "war", "whl", "egg", "gem",
            "pkg", "snap", "flatpak", "part", "partial", "crdownload", "tmp", "temp", "bak", "old", "orig",
            "swp", "lock", "pid", "torrent",
            // code and scripts
            "c", "h", "cc", "cpp", "cxx", "hpp", "hh", "m", "mm", "swift", "go", "rs", "java", "kt", "kts",
            "scala", "py", "pyc", "rb", "pl", "pm", "php", "js", "mjs", "cjs", "jsx", "tsx", "vue", "lua",
            "r", "jl", "dart", "cs", "fs", "vb", "sh", "bash", "zsh", "ps1", "bat", "cmd", "mk", "cmake",
            "gradle", "patch", "diff", "o", "a", "so", "dll", "dylib", "lib", "wasm", "class",
            // keys, certificates and encrypted files
            "pem", "crt", "cer", "der", "p12", "pfx", "asc", "gpg", "pgp", "sig", "enc", "kdbx",
            // fonts
            "ttf", "otf", "woff", "woff2", "ttc", "fon",
            // system files
            "desktop", "service", "plist", "lnk", "url", "webloc", "ds_store", "trash"};
        QSet<QString> set;
        for (const char* type : known)
            set.insert(QString::fromLatin1(type));
        return set;
    }();
    if (types.contains(ext))
        return true;
    return std::all_of(ext.begin(), ext.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Tags are keyed with the install's secret: without it, a tag of a short name or of an address on a
// home network could be checked by trying every likely one.
QByteArray keyedDigest(const QString& text, const QByteArray& key)
{
    return QMessageAuthenticationCode::hash(text.toUtf8(), key, QCryptographicHash::Sha256);
}

QRegularExpression compiled(const QString& pattern)
{
    // With Unicode properties \w covers letters of every script, so a name is not found inside a
    // longer word written with accents.
    QRegularExpression rx(pattern, QRegularExpression::UseUnicodePropertiesOption);
    rx.optimize();
    return rx;
}

// The name and its other normal forms, so that a name typed in one form is found in text written in
// the other.
QString namePattern(const QString& name)
{
    QStringList forms{name};
    for (auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        const QString other = name.normalized(form);
        if (!forms.contains(other))
            forms << other;
    }
    QStringList escaped;
    for (const QString& f : forms)
        escaped << QRegularExpression::escape(f);
    // The group must not capture: the quoted pattern in derive counts on \1 being the quotation
    // mark. Without a group the alternatives would break out of the look-arounds put around them.
    return escaped.size() == 1 ? escaped.first() : u"(?:"_s + escaped.join(u'|') + u')';
}

// The maps and patterns that follow from a redactor's remotes, servers and home folder.
void derive(JournalRedactor::Tables* tables)
{
    // Runs once per Cell, under the call_once in tables, so it may use only static functions of
    // JournalRedactor; a call back into tables would wait for itself. The sort makes byNfc
    // independent of hash order: of two names with the same NFC form, the first in order supplies
    // the entry.
    QStringList names = tables->remotes.keys();
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString key = name.normalized(QString::NormalizationForm_C);
        if (!tables->byNfc.contains(key))
            tables->byNfc.insert(
                key, {name, JournalRedactor::tag(name, tables->remotes.value(name), tables->tagKey)});
    }
    for (auto it = tables->servers.cbegin(); it != tables->servers.cend(); ++it) {
        const QString key = it.key().normalized(QString::NormalizationForm_C);
        if (!tables->serversByNfc.contains(key))
            tables->serversByNfc.insert(key, it.value());
    }

    // Longest names first, so that a walk over tables->names meets "photos-old" before "photos".
    // The stable sort leaves names of equal length in their sorted order.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return TextMeasure::characterCount(a) > TextMeasure::characterCount(b);
    });
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        const QString e = namePattern(name);
        JournalRedactor::Tables::NamePattern p;
        p.needle = name.normalized(QString::NormalizationForm_C);
        if (const QString nfd = name.normalized(QString::NormalizationForm_D); nfd != p.needle)
            p.nfdNeedle = nfd;
        p.tag = JournalRedactor::tag(name, tables->remotes.value(name), tables->tagKey);
        // The name counts only where no word character, "~", "/", "." or "-" stands before it:
        // "gd:" is found in "copy gd:a" but not in "/x/gd:a". Barring "~" keeps the pattern off
        // the digest of a tag such as "drive~a1b2c3", should a remote bear such a name.
        p.beforeColon = compiled(uR"rx((?<![\w~/.\-]))rx"_s + e + uR"rx((?=:))rx"_s);
        p.quoted = compiled(uR"rx((["']))rx"_s + e + uR"rx(\1)rx"_s);
        // As a bare word a name is sought only from four characters on; a remote called "gd" is
        // found before a colon or in quotes alone.
        if (TextMeasure::characterCount(name) >= 4 && !ordinaryWords().contains(name.toLower()))
            p.wholeWord = compiled(uR"rx((?<![\w~]))rx"_s + e + uR"rx((?![\w]))rx"_s);
        tables->names.push_back(std::move(p));
    }

    QStringList hosts;
    for (const QString& address : tables->servers) {
        QString host = address;
        // Strips the port to get the bare host: "[fe80::1]:22" gives "fe80::1" and "nas.lan:22"
        // gives "nas.lan". An address with several colons and no bracket is kept whole, as its
        // last part cannot be told from a port.
        if (host.startsWith(u'[')) {
            host = host.mid(1, host.indexOf(u']') - 1);
        } else if (host.count(u':') == 1) {
            host = host.left(host.indexOf(u':'));
        }
        if (host.size() >= 2 && !hosts.contains(host, Qt::CaseInsensitive))
            hosts << host;
    }
    // Longest first, so that "files.nas.lan" comes before "nas.lan", whose pattern would also take
    // it as a subdomain.
    std::sort(hosts.begin(), hosts.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& host : hosts) {
        const QString e = QRegularExpression::escape(host);
        // Never the name of a remote location ("nas.lan:Photos"): that is the remote step's.
        const QString after = uR"rx((?::\d{1,5})?(?![\w\-]|\.\w|:[^\s\d]))rx"_s;
        // The tail above takes a port of up to five digits and then refuses a name that goes on:
        // "nas.lan:22" matches, as does "nas.lan" at the end of a sentence, but "nas.lan.example"
        // does not. An IPv6 address counts as dotted because of its colons.
        const bool dotted = host.contains(u'.') || host.contains(u':');
        // A dotted name stands as a host wherever it is, with any subdomain in front of it; a
        // one-word name only after "@" or a network word, or before a port.
        const QString pattern =
            dotted
                ? uR"rx((?<![\w.\-:])(?:[\w\-]+\.)*)rx"_s + e + after
                : uR"rx((?:(?<=@)|(?<=\btcp )|(?<=\budp )|(?<=\bto )|(?<=\bhost )|(?<=\bdial )|(?<=\bconnect )|(?<=\bat )|(?<=\bon )))rx"_s +
                      e + after + uR"rx(|(?<![\w.\-:~/]))rx"_s + e + uR"rx((?=:\d{1,5}(?!\d)))rx"_s;
        QRegularExpression rx(pattern, QRegularExpression::UseUnicodePropertiesOption |
                                           QRegularExpression::CaseInsensitiveOption);
        rx.optimize();
        (dotted ? tables->hosts : tables->bareHosts).push_back(std::move(rx));
        const bool remoteName =
            std::any_of(tables->remotes.keyBegin(), tables->remotes.keyEnd(),
                        [&](const QString& name) { return name.compare(host, Qt::CaseInsensitive) == 0; });
        // A host before ":/" or ":~" reads like an scp target, "nas.lan:/srv". When a remote has
        // the same name, that spelling means the remote, so no such pattern is built.
        if (!remoteName) {
            QRegularExpression beforePath(
                uR"rx((?<![\w.\-:~/])(?:[\w\-]+\.)*)rx"_s + e + uR"rx((?=:[/~]))rx"_s,
                QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
            beforePath.optimize();
            tables->hostsBeforePath.push_back(std::move(beforePath));
        }
    }
    // A home of "/" would match the start of every absolute path. The look-ahead keeps "/home/u"
    // from matching in "/home/u2".
    if (tables->home.size() > 1)
        tables->homePattern = compiled(QRegularExpression::escape(tables->home) + uR"rx((?![\w.\-]))rx"_s);
}

// "/media/<user>/<name>/rest" → "/rest": the user and the volume's own name are never shaped.
QString afterVolume(const QString& rest, int skip)
{
    const QStringList parts = rest.split(u'/');
    // Callers cut the mount prefix first. For /media, "u/Disk/a/b" with skip 2 gives "/a/b"; for
    // /mnt, "disk/a" with skip 1 gives "/a". The volume's own root has too few parts and gives
    // "/", which shaped counts as depth 0.
    if (parts.size() <= skip)
        return u"/"_s;
    return u'/' + parts.mid(skip).join(u'/');
}

} // namespace

JournalRedactor::JournalRedactor() : m_cell(std::make_shared<Cell>()) {}

JournalRedactor::JournalRedactor(QHash<QString, QString> remotes, QHash<QString, QString> servers,
                                 QString home, QString runtimeDir, QByteArray tagKey)
    : m_cell(std::make_shared<Cell>())
{
    // The inputs are written without a lock, which works because no other thread can know the new
    // Cell yet. Patterns are not built here, so a redactor that is never asked to render costs
    // little.
    Tables& t = m_cell->tables;
    t.remotes = std::move(remotes);
    t.servers = std::move(servers);
    t.home = std::move(home);
    t.runtimeDir = std::move(runtimeDir);
    t.tagKey = std::move(tagKey);
}

const JournalRedactor::Tables& JournalRedactor::tables() const
{
    Cell& cell = *m_cell;
    // Threads that arrive during the first build wait for it; later calls only pass the flag.
    // built is stored last with release order, so a reader that loads it as true with acquire
    // order sees finished tables.
    std::call_once(cell.once, [&cell] {
        derive(&cell.tables);
        cell.built.store(true, std::memory_order_release);
    });
    return cell.tables;
}

bool JournalRedactor::operator==(const JournalRedactor& other) const
{
    return m_cell == other.m_cell ||
           (remotes() == other.remotes() && serverTable() == other.serverTable() && home() == other.home() &&
            runtimeDir() == other.runtimeDir() && tagKey() == other.tagKey());
}

QString JournalRedactor::render(const JournalValue& value) const
{
    // The switch has no default, so the compiler can warn when a new kind gets no case. An id is
    // cut to its first eight hex digits, and a message is given a limit of 300.
    switch (value.kind()) {
    case JournalValue::Kind::integer:
    case JournalValue::Kind::bytes:
        return QString::number(value.toInt());
    case JournalValue::Kind::boolean:
        return value.toBool() ? u"1"_s : u"0"_s;
    case JournalValue::Kind::number:
        return decimal(value.toDouble(), 2);
    case JournalValue::Kind::seconds:
        return decimal(value.toDouble(), 3);
    case JournalValue::Kind::word:
        return word(value.text());
    case JournalValue::Kind::id:
        return value.uuid().toString(QUuid::WithoutBraces).left(8).toLower();
    case JournalValue::Kind::remote:
        return tagForRemote(value.text());
    case JournalValue::Kind::location:
        return location(value.text());
    case JournalValue::Kind::message:
        return message(value.text(), 300);
    case JournalValue::Kind::command:
        return arguments(value.list());
    case JournalValue::Kind::remotes: {
        QStringList tags;
        for (const QString& name : value.list())
            tags << tagForRemote(name);
        return tags.join(u',');
    }
    }
    return QString();
}

QString JournalRedactor::decimal(double value, int places)
{
    if (!std::isfinite(value))
        return u"0"_s;
    QString text = QString::asprintf("%.*f", std::max(0, places), value);
    // Trailing zeros go only when there is a decimal point: 2.50 becomes "2.5" and 3.00 becomes
    // "3", while 100 with no places stays "100".
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

QString JournalRedactor::word(const QString& text)
{
    // Cut by characters first, then mapped scalar by scalar: "a b/c" becomes "a_b/c". The result
    // is never empty and holds nothing that JournalLine::quote would have to quote.
    const QString head = TextMeasure::firstCharacters(text, 64);
    QString out;
    out.reserve(head.size());
    for (char32_t c : head.toUcs4()) {
        const bool keep =
            c <= 0x7F && (isAsciiAlnum(c) || c == u'.' || c == u'-' || c == u'_' || c == u'+' || c == u'/');
        out += keep ? QChar(char16_t(c)) : QChar(u'_');
    }
    return out.isEmpty() ? u"_"_s : out;
}

QString JournalRedactor::tag(const QString& name, const std::optional<QString>& kind, const QByteArray& key)
{
    // The digest is taken over the name exactly as spelled, so NFC and NFD spellings differ;
    // tagForRemote evens that out by way of byNfc. Three bytes give six hex digits, so two names
    // can share a tag, if rarely. A kind of "Google Drive" becomes "googledrive".
    const QByteArray digest = keyedDigest(name, key);
    QString kindText;
    for (QChar c : kind.value_or(u"remote"_s).toLower()) {
        if (c.unicode() <= 0x7F && isAsciiAlnum(c.unicode()))
            kindText += c;
    }
    if (kindText.isEmpty())
        kindText = u"remote"_s;
    return kindText + u'~' + QString::fromLatin1(digest.left(3).toHex());
}

QString JournalRedactor::tagForRemote(const QString& name) const
{
    // The given spelling is tried first, which spares most lookups the normalising. An unknown
    // name still gets a tag, with the kind "remote", instead of coming out in clear.
    auto it = tables().byNfc.constFind(name);
    if (it == tables().byNfc.cend()) {
        const QString nfc = name.normalized(QString::NormalizationForm_C);
        if (nfc != name)
            it = tables().byNfc.constFind(nfc);
    }
    if (it != tables().byNfc.cend())
        return it->tag;
    return tag(name, std::nullopt, tables().tagKey);
}

std::optional<QString> JournalRedactor::kindOf(const QString& name) const
{
    auto exact = tables().remotes.constFind(name);
    if (exact != tables().remotes.cend())
        return *exact;
    auto it = tables().byNfc.constFind(name.normalized(QString::NormalizationForm_C));
    if (it != tables().byNfc.cend())
        return tables().remotes.value(it->name);
    return std::nullopt;
}

std::optional<QString> JournalRedactor::remoteNameOf(const QString& trimmed) const
{
    if (trimmed.startsWith(u'/') || trimmed.startsWith(u'~'))
        return std::nullopt;
    // Only a colon before the first slash makes a remote: "gd:a" gives "gd", while ":a" and
    // "a/b:c" give none. A single character before the colon counts only if a remote of that name
    // is known.
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon <= 0)
        return std::nullopt;
    const QString name = trimmed.left(colon);
    if (name.contains(u'/'))
        return std::nullopt;
    if (TextMeasure::characterCount(name) > 1 || kindOf(name))
        return name;
    return std::nullopt;
}

JournalPlace JournalRedactor::place(const QString& text) const
{
    // The remote test comes first, since what follows a remote's colon is no path of this machine.
    // Home is tested before the fixed prefixes, so a home below /mnt or /tmp still counts as home.
    const QString t = Trim::lineBreaks(text);
    if (t.isEmpty())
        return JournalPlace(JournalPlace::At::empty);
    if (auto name = remoteNameOf(t))
        return shaped(t.mid(name->size() + 1), JournalPlace::At::remote, *name);

    using At = JournalPlace::At;
    const QString& home = tables().home;
    if (t == u"~" || t.startsWith(u"~/"))
        return shaped(t.mid(1), At::home, std::nullopt);
    // The slash check keeps "/home/u2" from counting as inside "/home/u". Reading
    // t.at(home.size()) stays in range, because t starts with home and is not equal to it.
    if (!home.isEmpty() && (t == home || (t.startsWith(home) && t.at(home.size()) == u'/')))
        return shaped(t.mid(home.size()), At::home, std::nullopt);
    if (t.startsWith(u"/media/"))
        return shaped(afterVolume(t.mid(7), 2), At::volume, std::nullopt);
    if (t.startsWith(u"/run/media/"))
        return shaped(afterVolume(t.mid(11), 2), At::volume, std::nullopt);
    if (t.startsWith(u"/mnt/"))
        return shaped(afterVolume(t.mid(5), 1), At::volume, std::nullopt);
    if (t == u"/tmp" || t.startsWith(u"/tmp/"))
        return shaped(t.mid(4), At::tmp, std::nullopt);
    if (t == u"/var/tmp" || t.startsWith(u"/var/tmp/"))
        return shaped(t.mid(8), At::tmp, std::nullopt);
    // The whole path is shaped here, not the rest after the prefix, so the depth includes the
    // runtime folder's own parts: "/run/user/1000/x" has depth 4.
    const QString& runtime = tables().runtimeDir;
    if (runtime.size() > 1 && (t == runtime || (t.startsWith(runtime) && t.at(runtime.size()) == u'/')))
        return shaped(t, At::tmp, std::nullopt);
    // A plain prefix test without a slash check, so "/lib64" falls under "/lib" too. What matches
    // none of these, a relative path included, ends below as At::mac.
    for (const char16_t* prefix : {u"/usr", u"/opt", u"/etc", u"/snap", u"/bin", u"/sbin", u"/lib"}) {
        if (t.startsWith(QStringView(prefix)))
            return shaped(t, At::system, std::nullopt);
    }
    return shaped(t, At::mac, std::nullopt);
}

JournalPlace JournalRedactor::shaped(const QString& path, JournalPlace::At at,
                                     const std::optional<QString>& remote)
{
    JournalPlace p(at, remote);
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    p.depth = int(parts.size());
    if (parts.isEmpty())
        return p;
    const QString& last = parts.last();
    const qsizetype dot = last.lastIndexOf(u'.');
    // A dot at the very start, as in ".profile", begins no extension. "IMG.JPG" gives "jpg"; with
    // a blank after it the extension is no longer plain ASCII letters and digits and is left out.
    if (dot > 0) {
        const QString ext = last.mid(dot + 1);
        const bool usable =
            !ext.isEmpty() && ext.size() <= 5 && std::all_of(ext.begin(), ext.end(), [](QChar c) {
                return c.unicode() <= 0x7F && isAsciiAlnum(c.unicode());
            });
        if (usable && isFileType(ext.toLower()))
            p.ext = ext.toLower();
    }
    if (last.normalized(QString::NormalizationForm_C) != last)
        p.odd |= JournalPlace::nfd;
    if (std::any_of(last.begin(), last.end(), [](QChar c) { return c.unicode() > 0x7F; }))
        p.odd |= JournalPlace::notASCII;
    if (last.startsWith(u' ') || last.endsWith(u' '))
        p.odd |= JournalPlace::edgeSpace;
    return p;
}

QString JournalRedactor::location(const QString& text) const
{
    const JournalPlace p = place(text);
    if (p.at == JournalPlace::At::empty)
        return u"empty"_s;
    const QString prefix = p.remote ? tagForRemote(*p.remote) : RcloneKit::word(p.at);
    return prefix + u':' + p.shape();
}

QString JournalRedactor::message(const QString& text, int limit) const
{
    return TextScrubber(*this).message(text, limit);
}

QString JournalRedactor::arguments(const QStringList& args) const
{
    return TextScrubber(*this).arguments(args);
}

QString JournalRedactor::namedRemotes(const QString& text) const
{
    return TextScrubber(*this).namedRemotes(text);
}

std::optional<QString> JournalRedactor::serverAddress(const std::optional<QString>& host,
                                                      const std::optional<QString>& port)
{
    if (!host)
        return std::nullopt;
    QString h = host->trimmed();
    if (h.isEmpty())
        return std::nullopt;
    if (const qsizetype at = h.lastIndexOf(u'@'); at >= 0)
        h = h.mid(at + 1);
    if (const qsizetype scheme = h.indexOf(u"://"); scheme >= 0)
        h = h.mid(scheme + 3);
    if (const qsizetype slash = h.indexOf(u'/'); slash >= 0)
        h = h.left(slash);
    QString kept;
    for (char32_t c : h.toUcs4()) {
        if (kept.size() >= 253)
            break;
        if (c <= 0x7F && (isAsciiAlnum(c) || c == u'.' || c == u'-' || c == u':' || c == u'[' || c == u']'))
            kept += QChar(char16_t(c));
    }
    if (kept.isEmpty())
        return std::nullopt;
    const bool hexOnly = std::all_of(kept.begin(), kept.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') ||
               u == u':' || u == u'.';
    });
    // An unbracketed IPv6 address needs brackets before a port is added: "fe80::1" with port "22"
    // gives "[fe80::1]:22", which derive can take apart again. A single colon is left alone as a
    // port separator.
    if (!kept.startsWith(u'[') && kept.count(u':') >= 2 && hexOnly)
        kept = u'[' + kept + u']';
    QString digits;
    for (QChar c : port.value_or(QString())) {
        if (digits.size() >= 5)
            break;
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    if (!digits.isEmpty())
        kept += u':' + digits;
    return kept;
}

QString JournalRedactor::serverTag(const QString& address, const QByteArray& key)
{
    // The port is part of the address, so the same host on two ports is hashed as two different
    // texts.
    const QByteArray digest = keyedDigest(address, key);
    return u"host~"_s + QString::fromLatin1(digest.left(3).toHex());
}

std::optional<QString> JournalRedactor::serverOf(const QString& name) const
{
    auto exact = tables().servers.constFind(name);
    if (exact != tables().servers.cend())
        return *exact;
    auto it = tables().serversByNfc.constFind(name.normalized(QString::NormalizationForm_C));
    if (it != tables().serversByNfc.cend())
        return *it;
    return std::nullopt;
}

QStringList JournalRedactor::servers(const JournalFields& fields) const
{
    if (tables().servers.isEmpty())
        return {};
    QStringList names;
    for (const JournalField& field : fields) {
        switch (field.value.kind()) {
        case JournalValue::Kind::remote:
            names << field.value.text();
            break;
        case JournalValue::Kind::remotes:
            names << field.value.list();
            break;
        case JournalValue::Kind::location:
            if (auto name = remoteNameOf(Trim::lineBreaks(field.value.text())))
                names << *name;
            break;
        default:
            break;
        }
    }
    QStringList addresses;
    for (const QString& name : names) {
        // Repeats are removed by address, so two remotes on one server give one tag, in the order
        // of first mention. A name without a known server adds nothing.
        if (auto address = serverOf(name); address && !addresses.contains(*address))
            addresses << *address;
    }
    QStringList tags;
    for (const QString& address : addresses)
        tags << serverTag(address, tables().tagKey);
    return tags;
}

} // namespace RcloneKit
