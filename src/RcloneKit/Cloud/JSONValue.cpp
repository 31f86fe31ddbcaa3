#include "RcloneKit/Cloud/JSONValue.h"

#include "RcloneKit/Util/JsonScanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>

using namespace Qt::StringLiterals;

namespace RcloneKit {

struct JSONValue::Node {
    std::variant<bool, double, QString, Array, Members> payload;
};

namespace {

constexpr int kMaxDepth = 512;
// Integral numbers below this magnitude are written as integers; beyond it a double's integers are
// sparse enough that the shortest round-trip text is the truer form.
constexpr double kIntegerLimit = 9'000'000'000'000'000.0;

// UTF-16 order with the surrogates moved above U+E000..U+FFFF, which is scalar order.
char16_t scalarRank(char16_t unit)
{
    if (unit >= 0xD800)
        return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
    return unit;
}

JSONValue::Members::iterator findKey(JSONValue::Members& members, QStringView key)
{
    auto it =
        std::lower_bound(members.begin(), members.end(), key, [](const JSONValue::Member& m, QStringView k) {
            return JSONValue::keyLess(m.first, k);
        });
    return it != members.end() && it->first == key ? it : members.end();
}

void writeNumber(QByteArray& out, double x)
{
    if (!std::isfinite(x)) {
        out.append("null");
        return;
    }
    char buffer[32];
    std::to_chars_result written;
    if (x == std::round(x) && std::fabs(x) < kIntegerLimit)
        // -0.0 becomes the integer 0 here, so it is written "0".
        written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(x));
    else
        written = std::to_chars(buffer, buffer + sizeof buffer, x);
    out.append(buffer, written.ptr - buffer);
}

void writeString(QByteArray& out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out.append('"');
    const char* run = utf8.constData();
    const char* const end = run + utf8.size();
    for (const char* p = run; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
        }
    }
    out.append(run, end - run);
    out.append('"');
}

} // namespace

bool JSONValue::keyLess(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return scalarRank(x) < scalarRank(y);
    }
    return a.size() < b.size();
}

JSONValue JSONValue::fromBool(bool value)
{
    return JSONValue(std::make_shared<const Node>(Node{value}));
}

JSONValue JSONValue::fromNumber(double value)
{
    return JSONValue(std::make_shared<const Node>(Node{value}));
}

JSONValue JSONValue::fromString(QString value)
{
    return JSONValue(std::make_shared<const Node>(Node{std::move(value)}));
}

JSONValue JSONValue::fromArray(Array elements)
{
    return JSONValue(std::make_shared<const Node>(Node{std::move(elements)}));
}

JSONValue JSONValue::fromObject(Members members)
{
    // Stable, so that of equal keys the later one is last and wins below.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return keyLess(a.first, b.first); });
    Members unique;
    unique.reserve(members.size());
    for (Member& m : members) {
        if (!unique.empty() && unique.back().first == m.first)
            unique.back().second = std::move(m.second);
        else
            unique.push_back(std::move(m));
    }
    return fromSortedMembers(std::move(unique));
}

JSONValue JSONValue::fromSortedMembers(Members members)
{
    return JSONValue(std::make_shared<const Node>(Node{std::move(members)}));
}

const JSONValue& JSONValue::serverTime()
{
    static const JSONValue value = fromSortedMembers({{u".sv"_s, fromString(u"timestamp"_s)}});
    return value;
}

JSONValue::Kind JSONValue::kind() const
{
    if (!d)
        return Kind::null;
    switch (d->payload.index()) {
    case 0:
        return Kind::boolean;
    case 1:
        return Kind::number;
    case 2:
        return Kind::string;
    case 3:
        return Kind::array;
    default:
        return Kind::object;
    }
}

std::optional<bool> JSONValue::boolean() const
{
    if (d)
        if (const bool* v = std::get_if<bool>(&d->payload))
            return *v;
    return std::nullopt;
}

std::optional<double> JSONValue::number() const
{
    if (d)
        if (const double* v = std::get_if<double>(&d->payload))
            return *v;
    return std::nullopt;
}

std::optional<QString> JSONValue::string() const
{
    if (d)
        if (const QString* v = std::get_if<QString>(&d->payload))
            return *v;
    return std::nullopt;
}

const JSONValue::Array* JSONValue::array() const
{
    return d ? std::get_if<Array>(&d->payload) : nullptr;
}

const JSONValue::Members* JSONValue::object() const
{
    return d ? std::get_if<Members>(&d->payload) : nullptr;
}

std::optional<JSONValue> JSONValue::operator[](QStringView key) const
{
    const Members* members = object();
    if (!members)
        return std::nullopt;
    auto it = std::lower_bound(members->begin(), members->end(), key,
                               [](const Member& m, QStringView k) { return keyLess(m.first, k); });
    if (it == members->end() || it->first != key)
        return std::nullopt;
    return it->second;
}

std::optional<JSONValue> JSONValue::valueAt(const QStringList& path) const
{
    std::optional<JSONValue> at = *this;
    for (const QString& key : path) {
        at = (*at)[key];
        if (!at)
            return std::nullopt;
    }
    return at;
}

bool operator==(const JSONValue& a, const JSONValue& b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case JSONValue::Kind::null:
        return true;
    case JSONValue::Kind::boolean:
        return *a.boolean() == *b.boolean();
    case JSONValue::Kind::number:
        return *a.number() == *b.number();
    case JSONValue::Kind::string:
        return std::get<QString>(a.d->payload) == std::get<QString>(b.d->payload);
    case JSONValue::Kind::array:
        return *a.array() == *b.array();
    case JSONValue::Kind::object:
        return *a.object() == *b.object();
    }
    return false;
}

void JSONValue::write(QByteArray& out) const
{
    switch (kind()) {
    case Kind::null:
        out.append("null");
        return;
    case Kind::boolean:
        out.append(std::get<bool>(d->payload) ? "true" : "false");
        return;
    case Kind::number:
        writeNumber(out, std::get<double>(d->payload));
        return;
    case Kind::string:
        writeString(out, std::get<QString>(d->payload));
        return;
    case Kind::array: {
        out.append('[');
        bool first = true;
        for (const JSONValue& element : std::get<Array>(d->payload)) {
            if (!first)
                out.append(',');
            first = false;
            element.write(out);
        }
        out.append(']');
        return;
    }
    case Kind::object: {
        out.append('{');
        bool first = true;
        for (const Member& member : std::get<Members>(d->payload)) {
            if (!first)
                out.append(',');
            first = false;
            writeString(out, member.first);
            out.append(':');
            member.second.write(out);
        }
        out.append('}');
        return;
    }
    }
}

QByteArray JSONValue::encoded() const
{
    QByteArray out;
    write(out);
    return out;
}

QString JSONValue::text() const
{
    return QString::fromUtf8(encoded());
}

namespace {

struct Reader {
    JsonScanner scanner;

    std::optional<JSONValue> value(int depth)
    {
        if (depth > kMaxDepth)
            return std::nullopt;
        switch (scanner.peek()) {
        case '"': {
            QString text;
            if (!scanner.readString(text))
                return std::nullopt;
            return JSONValue::fromString(std::move(text));
        }
        case '{': {
            scanner.consume('{');
            JSONValue::Members members;
            if (!scanner.consume('}')) {
                do {
                    QString key;
                    if (!scanner.readString(key) || !scanner.consume(':'))
                        return std::nullopt;
                    auto member = value(depth + 1);
                    if (!member)
                        return std::nullopt;
                    members.emplace_back(std::move(key), std::move(*member));
                } while (scanner.consume(','));
                if (!scanner.consume('}'))
                    return std::nullopt;
            }
            return JSONValue::fromObject(std::move(members));
        }
        case '[': {
            scanner.consume('[');
            JSONValue::Array elements;
            if (!scanner.consume(']')) {
                do {
                    auto element = value(depth + 1);
                    if (!element)
                        return std::nullopt;
                    elements.push_back(std::move(*element));
                } while (scanner.consume(','));
                if (!scanner.consume(']'))
                    return std::nullopt;
            }
            return JSONValue::fromArray(std::move(elements));
        }
        case 't':
        case 'f': {
            bool flag = false;
            if (!scanner.readBool(flag))
                return std::nullopt;
            return JSONValue::fromBool(flag);
        }
        case 'n':
            if (!scanner.consumeNull())
                return std::nullopt;
            return JSONValue();
        default: {
            double number = 0;
            if (!scanner.readNumber(number))
                return std::nullopt;
            return JSONValue::fromNumber(number);
        }
        }
    }
};

} // namespace

std::optional<JSONValue> JSONValue::parse(QByteArrayView data)
{
    Reader reader{JsonScanner(data)};
    auto value = reader.value(0);
    if (!value || !reader.scanner.atEnd())
        return std::nullopt;
    return value;
}

namespace {

// The step put and patch share: `value` placed at path[at...] inside `node`, making objects on the
// way (any other value on the way is replaced by one); a null at the last key removes that key.
JSONValue place(const JSONValue& node, const QStringList& path, qsizetype at, const JSONValue& value,
                JSONValue (*makeObject)(JSONValue::Members))
{
    if (at == path.size())
        return value;
    JSONValue::Members members;
    if (const JSONValue::Members* existing = node.object())
        members = *existing;
    const QString& key = path[at];
    auto it = findKey(members, key);
    if (value.isNull() && at + 1 == path.size()) {
        if (it != members.end())
            members.erase(it);
        return makeObject(std::move(members));
    }
    JSONValue child = place(it != members.end() ? it->second : JSONValue(), path, at + 1, value, makeObject);
    if (it != members.end()) {
        it->second = std::move(child);
    } else {
        auto slot = std::lower_bound(
            members.begin(), members.end(), key,
            [](const JSONValue::Member& m, QStringView k) { return JSONValue::keyLess(m.first, k); });
        members.emplace(slot, key, std::move(child));
    }
    return makeObject(std::move(members));
}

} // namespace

JSONValue JSONValue::applyingPut(const JSONValue& value, const QStringList& path) const
{
    return place(*this, path, 0, value, &JSONValue::fromSortedMembers).pruned();
}

JSONValue JSONValue::applyingPatch(const JSONValue& patch, const QStringList& path) const
{
    const Members* members = patch.object();
    if (!members)
        return *this;
    JSONValue tree = *this;
    QStringList memberPath = path;
    memberPath.append(QString());
    for (const Member& member : *members) {
        memberPath.last() = member.first;
        tree = place(tree, memberPath, 0, member.second, &JSONValue::fromSortedMembers);
    }
    return tree.pruned();
}

JSONValue JSONValue::pruned() const
{
    const Members* members = object();
    if (!members)
        return *this;
    Members kept;
    kept.reserve(members->size());
    bool changed = false;
    for (const Member& member : *members) {
        JSONValue value = member.second.pruned();
        if (value.isNull()) {
            changed = true;
            continue;
        }
        if (value.d != member.second.d)
            changed = true;
        kept.emplace_back(member.first, std::move(value));
    }
    if (kept.empty())
        return JSONValue();
    // An object that had nothing to prune keeps its shared node.
    if (!changed)
        return *this;
    return fromSortedMembers(std::move(kept));
}

} // namespace RcloneKit
