/*
 * Reduces a journal event to fields drawn from fixed lists. The lists of DoorList become lookup
 * tables on first use, and the keys, words and suffixes written out are views into those tables or
 * literals, not into the event's text. An event passes through fields(), which picks a mapping by
 * the kind of each value, drops repeated keys and sorts the rest; parts() then cuts the result
 * into records of bounded size. The text parsers below them accept narrow forms and answer none
 * for the rest.
 */
#include "Ferrow/Diagnostics/LogDoorMap.h"

#include "Ferrow/Diagnostics/LogDoorList.h"
#include "RcloneKit/Core/RcloneCause.h"
#include "RcloneKit/Tuning/FlagText.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <unordered_set>

using namespace RcloneKit;

namespace Ferrow {

namespace {

// The size is passed along because a string_view need not end in a null character.
QString fromView(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Built on the first call and only read afterwards; the language makes that first initialisation
// safe between threads. Renamed keys go in last, so a journal key found in both lists takes its
// renamed form, as insert replaces the value already there.
const QHash<QString, std::string_view>& keyTable()
{
    static const QHash<QString, std::string_view> table = [] {
        QHash<QString, std::string_view> t;
        t.reserve(std::size(DoorList::sameKeys) + std::size(DoorList::renamedKeys));
        for (const std::string_view key : DoorList::sameKeys)
            t.insert(fromView(key), key);
        for (const auto& [journal, kit] : DoorList::renamedKeys)
            t.insert(fromView(journal), kit);
        return t;
    }();
    return table;
}

// The set holds views into the strings of the deque. Short strings keep their characters inside
// the string object itself, so a container that moved its elements would break the views. Moving a
// whole Derived keeps the elements in place, but a copy would have views into the strings of its
// source.
struct Derived {
    std::deque<std::string> texts; // owns the keys; a deque never moves what it holds
    std::unordered_set<std::string_view> keys;

    void add(std::string_view key, std::string_view suffix)
    {
        // The joined text is stored first, and the view is taken from the stored string, not from
        // the temporary.
        texts.push_back(std::string(key) + std::string(suffix));
        keys.insert(texts.back());
    }
};

const Derived& derivedTable()
{
    static const Derived table = [] {
        Derived d;
        for (const std::string_view key : DoorList::pathKeys)
            for (const std::string_view suffix : DoorList::pathSuffixes)
                d.add(key, suffix);
        // These keys are entered as they stand, with no suffix. derived() still finds one when the
        // key and suffix it is given join to the same text.
        for (const std::string_view key : DoorList::remoteKeys)
            d.add(key, {});
        for (const std::string_view key : DoorList::commandKeys)
            for (const std::string_view suffix : DoorList::commandSuffixes)
                d.add(key, suffix);
        return d;
    }();
    return table;
}

const QHash<QString, std::string_view>& wordTable()
{
    static const QHash<QString, std::string_view> table = [] {
        QHash<QString, std::string_view> t;
        t.reserve(std::size(DoorList::words));
        for (const std::string_view word : DoorList::words)
            t.insert(fromView(word), word);
        return t;
    }();
    return table;
}

// ASCII digits only. QChar's own isDigit also accepts the digits of other scripts, which
// digitsValue() would turn into wrong numbers.
bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// True for an empty text as well, so callers test for emptiness themselves.
bool allDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), isDigit);
}

// Has no overflow check and relies on its callers: they pass digits only, at most 18 of them, and
// 999,999,999,999,999,999 still fits in 64 bits. "47" goes 0, 4, 47.
std::int64_t digitsValue(QStringView text)
{
    std::int64_t value = 0;
    for (const QChar c : text)
        value = value * 10 + (c.unicode() - u'0');
    return value;
}

// Lower case only; word() lower-cases its text before it asks.
bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f');
}

// Rounded half away from zero; none outside the 64-bit range.
std::optional<std::int64_t> rounded(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::round(value);
    // The bounds lie just inside the 64-bit limits, because casting a double beyond those limits
    // is undefined.
    if (r < -9.2233720368547e18 || r > 9.2233720368547e18)
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// Has no default case; the return at the end serves both an empty place and a value outside the
// enumeration.
constexpr std::string_view placeWord(JournalPlace::At at)
{
    switch (at) {
    case JournalPlace::At::home:
        return "home";
    case JournalPlace::At::volume:
        return "volume";
    case JournalPlace::At::tmp:
        return "tmp";
    case JournalPlace::At::system:
        return "system";
    case JournalPlace::At::mac:
        return "mac";
    case JournalPlace::At::remote:
        return "remote";
    case JournalPlace::At::empty:
        break;
    }
    return "empty";
}

// The sort key of ordered(), lowest first. The key names are tested before the value types, so an
// id held as a reference ranks 0 and not 5, and a "cause" held as a word ranks 1 and not 4.
// References and servers share the last rank.
int rank(const DoorField& field)
{
    if (field.key == "id")
        return 0;
    if (field.key == "state" || field.key == "cause" || field.key == "why" || field.key == "thrown")
        return 1;
    if (std::holds_alternative<DoorField::Int>(field.value) ||
        std::holds_alternative<DoorField::Dec>(field.value))
        return 2;
    if (std::holds_alternative<DoorField::Bool>(field.value))
        return 3;
    if (std::holds_alternative<DoorField::Word>(field.value))
        return 4;
    return 5;
}

DoorField::Ref refOf(const QString& text)
{
    return {text.toStdString()};
}

// A remote whose kind the redactor does not know is looked up as "remote". Both cases pass through
// the vocabulary, so a kind it lacks comes out as "unlisted".
std::string_view kindWord(const JournalRedactor& redactor, const QString& name)
{
    const std::optional<QString> kind = redactor.kindOf(name);
    return LogDoorMap::listed(kind ? kind->toLower() : QStringLiteral("remote"), "unlisted");
}

// A remote named by a field: a reference to the name and, where the key has one, its kind.
void remoteFields(DoorFields& out, std::string_view key, const QString& name, const JournalRedactor& redactor)
{
    out.push_back({key, refOf(name)});
    if (const auto kindKey = DoorKeys::derived(key, "_kind"))
        out.push_back({*kindKey, DoorField::Word{kindWord(redactor, name)}});
}

// Writes the shape of a path, never its text. With depth 3 and extension "pdf", a key K gives
// K_at, K_depth = 3 and K_ext, where the extension is "pdf" if the vocabulary has it and "other"
// if not. Each of these needs its derived key to be listed, and a depth or odd count of zero is
// left out. A path on a remote also adds the remote's name to the list of remotes and a reference
// to it under K itself.
void locationFields(DoorFields& out, std::string_view key, const QString& text,
                    const JournalRedactor& redactor, QStringList& remotes)
{
    const JournalPlace place = redactor.place(text);
    if (place.remote) {
        remotes.append(*place.remote);
        remoteFields(out, key, *place.remote, redactor);
    }
    if (const auto at = DoorKeys::derived(key, "_at"))
        out.push_back({*at, DoorField::Word{placeWord(place.at)}});
    if (place.depth > 0)
        if (const auto depth = DoorKeys::derived(key, "_depth"))
            out.push_back({*depth, DoorField::Int{place.depth}});
    if (place.ext)
        if (const auto ext = DoorKeys::derived(key, "_ext"))
            out.push_back({*ext, DoorField::Word{LogDoorMap::listed(place.ext->toLower(), "other")}});
    if (place.odd != 0)
        if (const auto odd = DoorKeys::derived(key, "_odd"))
            out.push_back({*odd, DoorField::Int{place.odd}});
}

} // namespace

namespace DoorKeys {

// The match is exact, upper and lower case included.
std::optional<std::string_view> kit(const QString& journalKey)
{
    const auto& table = keyTable();
    if (const auto found = table.constFind(journalKey); found != table.cend())
        return *found;
    return std::nullopt;
}

// Joins the two in a buffer on the stack, so that a lookup allocates nothing. A joined key of more
// than 40 characters gives none before anything is copied. The view returned is the one stored in
// the table, as a view of the buffer would dangle after the return.
std::optional<std::string_view> derived(std::string_view key, std::string_view suffix)
{
    char joined[40];
    if (key.size() + suffix.size() > sizeof joined)
        return std::nullopt;
    std::copy(key.begin(), key.end(), joined);
    std::copy(suffix.begin(), suffix.end(), joined + key.size());
    const auto& keys = derivedTable().keys;
    if (const auto found = keys.find(std::string_view(joined, key.size() + suffix.size()));
        found != keys.end())
        return *found;
    return std::nullopt;
}

// Rows come in the order of the hash, which is not fixed; a caller that compares or prints them
// has to sort.
std::vector<std::pair<QString, std::string_view>> table()
{
    std::vector<std::pair<QString, std::string_view>> rows;
    for (auto it = keyTable().cbegin(); it != keyTable().cend(); ++it)
        rows.emplace_back(it.key(), it.value());
    return rows;
}

// Also in no fixed order. The views stay valid because the table lives until the program ends.
std::vector<std::string_view> derivedKeys()
{
    const auto& keys = derivedTable().keys;
    return {keys.begin(), keys.end()};
}

} // namespace DoorKeys

namespace LogDoorMap {

// Walks the fields in the order of the event. A field whose key is not listed is dropped whole,
// along with any remote name it holds. A message yields no field during the walk, since a cause
// may still follow; it is settled after the loop.
Mapped fields(const JournalEvent& event, const JournalRedactor& redactor)
{
    Mapped mapped;
    DoorFields& out = mapped.fields;
    out.reserve(static_cast<std::size_t>(event.fields.size()) + 4);
    const bool sendlog = event.area == JournalArea::sendlog;
    const bool dropped = event.area == JournalArea::journal && event.name == u"dropped";
    std::optional<QString> message;

    for (const JournalField& field : event.fields) {
        const JournalValue& value = field.value;
        const JournalValue::Kind kind = value.kind();
        std::optional<DoorField::Value> asWord;
        if (sendlog) {
            // The log's own identifiers must never be joined to the records of the kit.
            if (field.key == u"log" || field.key == u"was")
                continue;
            if (kind == JournalValue::Kind::word) {
                // Kept for the switch below, so the word is not mapped twice. A word that maps to
                // a reference, meaning eight hex digits, looks like an identifier and is skipped
                // for the same reason as the two keys above.
                asWord = word(value.text());
                if (std::holds_alternative<DoorField::Ref>(*asWord))
                    continue;
            }
        }
        // Tested before the key lookup, so a message counts under whatever key it has; the first
        // one wins.
        if (kind == JournalValue::Kind::message) {
            if (!message)
                message = value.text();
            continue;
        }
        const std::optional<std::string_view> key = DoorKeys::kit(field.key);
        if (!key)
            continue;
        switch (kind) {
        case JournalValue::Kind::integer:
        case JournalValue::Kind::bytes:
            out.push_back({*key, DoorField::Int{value.toInt()}});
            break;
        case JournalValue::Kind::boolean:
            out.push_back({*key, DoorField::Bool{value.toBool()}});
            break;
        case JournalValue::Kind::number:
        case JournalValue::Kind::seconds:
            // Infinity and NaN are left out rather than written.
            if (std::isfinite(value.toDouble()))
                out.push_back({*key, DoorField::Dec{value.toDouble()}});
            break;
        case JournalValue::Kind::word:
            // The entry of a dropped event names another event, so it is matched against the known
            // steps instead of the vocabulary: the text is lower-cased and given the "ferrow."
            // prefix the raw step names carry.
            if (dropped && field.key == u"entry") {
                const auto step =
                    FerrowSteps::fromRaw(QString(QStringLiteral("ferrow.") + value.text().toLower()));
                out.push_back({*key, DoorField::Word{step ? DoorWords::step(*step) : "unlisted"}});
            } else {
                out.push_back({*key, asWord ? std::move(*asWord) : word(value.text())});
            }
            break;
        case JournalValue::Kind::id:
            // One fixed spelling, upper case without braces, so that equal ids give equal
            // references.
            out.push_back({*key, refOf(value.uuid().toString(QUuid::WithoutBraces).toUpper())});
            break;
        case JournalValue::Kind::remote:
            mapped.remotes.append(value.text());
            remoteFields(out, *key, value.text(), redactor);
            break;
        case JournalValue::Kind::location:
            locationFields(out, *key, value.text(), redactor, mapped.remotes);
            break;
        case JournalValue::Kind::command: {
            DoorFields words = command(value.list(), *key);
            out.insert(out.end(), std::make_move_iterator(words.begin()),
                       std::make_move_iterator(words.end()));
            break;
        }
        case JournalValue::Kind::remotes:
            // The names go to the list of remotes, and the field itself carries only how many
            // there were.
            mapped.remotes.append(value.list());
            out.push_back({*key, DoorField::Int{value.list().size()}});
            break;
        case JournalValue::Kind::message:
            break;
        }
    }

    // The message serves only when no field has given a cause already. What is written is the word
    // of the recognised cause, or "unknown", never the message.
    if (message &&
        std::none_of(out.begin(), out.end(), [](const DoorField& f) { return f.key == "cause"; })) {
        const std::optional<RcloneCause> cause = RcloneCause::of(*message);
        out.push_back({"cause", DoorField::Word{cause ? listed(cause->word(), "unknown") : "unknown"}});
    }

    // A key given twice keeps its first value: the kit refuses a record with a repeated key.
    DoorFields unique;
    unique.reserve(out.size());
    for (DoorField& field : out)
        if (std::none_of(unique.begin(), unique.end(),
                         [&](const DoorField& u) { return u.key == field.key; }))
            unique.push_back(std::move(field));
    // Sorting comes after the repeats are gone. The other way round, a repeat of a lower rank
    // could move ahead of the value that came first in the event. `out` refers to mapped.fields,
    // whose contents have been moved from by now and are replaced here.
    mapped.fields = ordered(std::move(unique));
    return mapped;
}

// The limit of 12 counts the leading fields too. With an id, a level and 25 others, head is 2 and
// 27 is over the limit, so a slice is 12 - 1 - 2 = 9 and the parts carry 9, 9 and 7 others. The 1
// is the part number, which a single record does not have. There is always at least one record,
// even for no fields at all.
std::vector<DoorRecord> parts(FerrowStep step, const DoorFields& fields, JournalLevel level)
{
    constexpr std::size_t kMost = 12;
    std::optional<DoorField> id;
    DoorFields others;
    others.reserve(fields.size());
    for (const DoorField& field : fields) {
        // The first id leads; any later one is dropped.
        if (field.key == "id" && !id)
            id = field;
        else if (field.key != "id")
            others.push_back(field);
    }
    // Levels other than warning and error add no field.
    std::optional<DoorField> lvl;
    if (level == JournalLevel::warning)
        lvl = DoorField{"lvl", DoorField::Word{"warn"}};
    else if (level == JournalLevel::error)
        lvl = DoorField{"lvl", DoorField::Word{"error"}};
    const std::size_t head = (id ? 1 : 0) + (lvl ? 1 : 0);

    std::vector<DoorRecord> records;
    if (head + others.size() <= kMost) {
        DoorRecord record{step, {}, std::nullopt};
        record.fields.reserve(head + others.size());
        if (id)
            record.fields.push_back(*id);
        if (lvl)
            record.fields.push_back(*lvl);
        record.fields.insert(record.fields.end(), others.begin(), others.end());
        records.push_back(std::move(record));
    } else {
        // head is at most 2, so a slice is at least 9 and the loop always moves forward.
        const std::size_t slice = kMost - 1 - head;
        for (std::size_t at = 0, part = 1; at < others.size(); at += slice, ++part) {
            DoorRecord record{step, {}, std::nullopt};
            if (id)
                record.fields.push_back(*id);
            record.fields.push_back({"part", DoorField::Int{static_cast<std::int64_t>(part)}});
            if (lvl)
                record.fields.push_back(*lvl);
            const auto end =
                others.begin() + static_cast<std::ptrdiff_t>(std::min(at + slice, others.size()));
            record.fields.insert(record.fields.end(), others.begin() + static_cast<std::ptrdiff_t>(at), end);
            records.push_back(std::move(record));
        }
    }
    // Only the first part carries the error, so one event cut into several parts counts as one
    // error. records is never empty here.
    if (level == JournalLevel::error)
        records.front().error = DoorError(step);
    return records;
}

// Fields of equal rank stay in the order they came, so the same event gives the same record each
// time.
DoorFields ordered(DoorFields fields)
{
    std::stable_sort(fields.begin(), fields.end(),
                     [](const DoorField& a, const DoorField& b) { return rank(a) < rank(b); });
    return fields;
}

// Reads the first word as the verb and writes each value only if its derived key is listed for
// this key. No argument's own text is passed on: the verb goes through the vocabulary, and the
// rest become numbers.
DoorFields command(const QStringList& words, std::string_view key)
{
    DoorFields out;
    if (!words.isEmpty())
        if (const auto verb = DoorKeys::derived(key, "_verb"))
            out.push_back({*verb, DoorField::Word{listed(words.first(), "unlisted")}});
    if (const auto opts = DoorKeys::derived(key, "_opts")) {
        // Counts words that start with a dash, past the verb. "copy -P --transfers 4 -" gives 2:
        // "4" has no dash, and a lone "-" is too short. An empty command gives 0, and the offset
        // of 0 then keeps the start from passing the end.
        const auto count = std::count_if(words.begin() + (words.isEmpty() ? 0 : 1), words.end(),
                                         [](const QString& w) { return w.size() > 1 && w.startsWith(u'-'); });
        out.push_back({*opts, DoorField::Int{static_cast<std::int64_t>(count)}});
    }
    static constexpr std::pair<const char16_t*, std::string_view> kFlags[] = {
        {u"--transfers", "_transfers"},
        {u"--checkers", "_checkers"},
        {u"--bwlimit", "_bwlimit"},
        {u"--tpslimit", "_tpslimit"},
        {u"--multi-thread-streams", "_streams"},
    };
    for (const auto& [flag, suffix] : kFlags) {
        const auto derivedKey = DoorKeys::derived(key, suffix);
        if (!derivedKey)
            continue;
        // A value that is not a plain number, such as "10M", leaves the field out.
        if (const auto text = FlagText::value(QString::fromUtf16(flag), words))
            if (const auto value = plainNumber(*text))
                out.push_back({*derivedKey, DoorField::Int{*value}});
    }
    if (!words.isEmpty())
        if (const auto chunk = DoorKeys::derived(key, "_chunk")) {
            for (const QString& w : words) {
                if (!w.startsWith(u"--"))
                    continue;
                // Cuts off a value joined by "=", so "--drive-chunk-size=64M" is recognised by its
                // name "--drive-chunk-size".
                const QString name = w.section(u'=', 0, 0);
                if (!name.endsWith(u"-chunk-size"))
                    continue;
                if (const auto text = FlagText::value(name, words))
                    if (const auto mebibytes = FlagText::mebibytes(*text))
                        out.push_back({*chunk, DoorField::Int{*mebibytes}});
                // Only the first chunk size flag counts, even when its value cannot be read; a
                // second would repeat the key.
                break;
            }
        }
    return out;
}

// The order of the tests decides. "12345678" is also eight hex digits but becomes an integer,
// because numbers are tried before references; "1a2b3c4d" becomes a reference, and "1.5" fails as
// an integer and passes as a decimal. Text that fits nothing is replaced by "unlisted".
DoorField::Value word(const QString& text)
{
    const QString lower = text.toLower();
    const auto& words = wordTable();
    if (const auto found = words.constFind(lower); found != words.cend())
        return DoorField::Word{*found};
    if (const auto n = number(lower))
        return DoorField::Int{*n};
    if (const auto d = decimal(lower))
        return DoorField::Dec{*d};
    if (lower.size() == 8 && std::all_of(lower.begin(), lower.end(), isHexDigit))
        return DoorField::Ref{lower.toStdString()};
    return DoorField::Word{"unlisted"};
}

std::optional<std::int64_t> number(QStringView text)
{
    bool versionOnly = false;
    // After a leading "v" only the three-piece form counts, so "v5" gives none.
    if (text.startsWith(u'v')) {
        text = text.mid(1);
        versionOnly = true;
    } else if (!text.isEmpty() && text.size() <= 18 && allDigits(text)) {
        return digitsValue(text);
    }
    const QList<QStringView> pieces = text.split(u'.');
    // With at most nine digits a piece, the first one times 1,000,000 stays far below the 64-bit
    // limit.
    for (const QStringView piece : pieces)
        if (piece.isEmpty() || piece.size() > 9 || !allDigits(piece))
            return std::nullopt;
    if (pieces.size() == 3) {
        const std::int64_t b = digitsValue(pieces[1]);
        const std::int64_t c = digitsValue(pieces[2]);
        // The last two pieces must stay below 1000, or they would spill into the one before and
        // two versions could share a number. "1.68.2" gives 1,000,000 + 68,000 + 2 = 1,068,002,
        // while "1.1000.0" gives none.
        if (b < 1000 && c < 1000)
            return digitsValue(pieces[0]) * 1'000'000 + b * 1000 + c;
        return std::nullopt;
    }
    if (pieces.size() == 1 && !versionOnly)
        return digitsValue(pieces[0]);
    return std::nullopt;
}

std::optional<std::int64_t> plainNumber(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    QStringView digits = text;
    const bool negative = digits.startsWith(u'-');
    if (negative || digits.startsWith(u'+'))
        digits = digits.mid(1);
    if (!digits.isEmpty() && allDigits(digits)) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (ok)
            return value;
        // An integer too large for 64 bits ends here instead of being tried as a double, which
        // would lose digits.
        return std::nullopt;
    }
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return isDigit(c) || c == u'.'; }))
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return rounded(value);
}

// Splits at the first dot, so in "1.2.3" the fraction is "2.3" and fails the digit test. Both
// sides need one to nine digits, which refuses ".5" and "5.".
std::optional<double> decimal(QStringView text)
{
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    const QStringView whole = text.left(dot);
    const QStringView fraction = text.mid(dot + 1);
    for (const QStringView piece : {whole, fraction})
        if (piece.isEmpty() || piece.size() > 9 || !allDigits(piece))
            return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Returns the table's own view, so the result does not depend on the life of `text`. The fallback
// is returned as given, without a lookup, and must outlive its use; the callers here pass
// literals.
std::string_view listed(const QString& text, std::string_view fallback)
{
    const auto& words = wordTable();
    if (const auto found = words.constFind(text.toLower()); found != words.cend())
        return *found;
    return fallback;
}

std::vector<std::string_view> vocabulary()
{
    return {std::begin(DoorList::words), std::end(DoorList::words)};
}

// Ignores case and returns the lower-case literal. Any other kind, or none, gives none.
std::optional<std::string_view> serverKind(const std::optional<QString>& kind)
{
    if (!kind)
        return std::nullopt;
    const QString lower = kind->toLower();
    for (const std::string_view k : {std::string_view("sftp"), std::string_view("ftp"),
                                     std::string_view("smb"), std::string_view("webdav")})
        if (lower == fromView(k))
            return k;
    return std::nullopt;
}

HostPort hostPort(const QString& text)
{
    // A port that is empty, has a non-digit or runs past 18 digits is left out, and the host is
    // still returned.
    const auto portOf = [](QStringView after) -> std::optional<std::int64_t> {
        if (after.isEmpty() || !allDigits(after) || after.size() > 18)
            return std::nullopt;
        return digitsValue(after);
    };
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        // For "[fe80::1]:2222" the bracket closes at index 8, so the host is the seven characters
        // from index 1 and the rest is ":2222". Without a closing bracket the text falls through
        // to the colon test.
        if (close > 0) {
            const QStringView rest = QStringView(text).mid(close + 1);
            return {text.mid(1, close - 1), rest.startsWith(u':') ? portOf(rest.mid(1)) : std::nullopt};
        }
    }
    // Exactly one colon separates a port. More than one means a bare IPv6 address, which cannot be
    // split without guessing.
    if (text.count(u':') == 1) {
        const qsizetype colon = text.indexOf(u':');
        return {text.left(colon), portOf(QStringView(text).mid(colon + 1))};
    }
    return {text, std::nullopt};
}

} // namespace LogDoorMap

} // namespace Ferrow
