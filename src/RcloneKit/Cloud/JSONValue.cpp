/*
 * Represents JSON as a tree of shared nodes, where a value without a node is null, and parses,
 * encodes, compares and edits it. Objects hold their members sorted by key in shared blocks, which
 * lookup searches by bisection and edits copy only when another object holds them too. Parsed text
 * goes through a recursive reader into the factories, which sort the members and drop duplicate
 * keys. Puts and patches both descend through one recursive step and then prune nulls and empty
 * objects from the result. The node's pruned flag and the reference counts keep such an edit close
 * to the path it touches.
 */
#include "RcloneKit/Cloud/JSONValue.h"

#include "RcloneKit/Util/JsonScanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <variant>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {
// A string held as valid UTF-8.
struct Utf8 {
    QByteArray bytes;
};
} // namespace

struct JSONValue::Node {
    // kind() switches on the index of these alternatives, so their order matters; Utf8 stands last
    // and is reported as a string, like QString.
    std::variant<bool, double, QString, Array, Object, Utf8> payload;
    // Of an object: no member is null or an empty object, at any depth, so pruning it changes nothing.
    // Known when the node is made, so that pruning after an edit walks only the path it changed.
    bool pruned = true;
};

namespace {

// How many members a block of a wide object starts with; a block holds at most twice as many.
constexpr std::size_t kBlock = 256;

// Integral numbers below this magnitude are written as integers; beyond it a double's integers are
// sparse enough that the shortest round-trip text is the truer form.
constexpr double kIntegerLimit = 9'000'000'000'000'000.0;

// UTF-16 order with the surrogates moved above U+E000..U+FFFF, which is scalar order.
char16_t scalarRank(char16_t unit)
{
    // U+E000..U+FFFF drop to 0xD800..0xF7FF and the surrogates rise to 0xF800..0xFFFF. So U+FFFF
    // (rank 0xF7FF) sorts before U+10000, whose first unit 0xD800 ranks 0xF800; plain unit order
    // would reverse them.
    if (unit >= 0xD800)
        return unit >= 0xE000 ? char16_t(unit - 0x800) : char16_t(unit + 0x2000);
    return unit;
}

void writeNumber(QByteArray& out, double x)
{
    // JSON has no form for infinity or NaN, so they become null and do not survive a round trip.
    if (!std::isfinite(x)) {
        out.append("null");
        return;
    }
    // The longest shortest-form double takes 24 characters, such as -2.2250738585072014e-308, so
    // to_chars cannot run out of room and its error code is not looked at.
    char buffer[32];
    std::to_chars_result written;
    // The magnitude test also keeps the cast to long long in range. 3.0 is written "3" and 0.5
    // "0.5", while 9e15 itself is past the limit and comes out as "9e+15".
    if (x == std::round(x) && std::fabs(x) < kIntegerLimit)
        // -0.0 becomes the integer 0 here, so it is written "0".
        written = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(x));
    else
        written = std::to_chars(buffer, buffer + sizeof buffer, x);
    out.append(buffer, written.ptr - buffer);
}

// The extra bytes the escapes of one UTF-8 byte take.
int escapeExtra(unsigned char c)
{
    if (c >= 0x20 && c != '"' && c != '\\')
        return 0;
    return c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\\' ? 1 : 5;
}

qsizetype utf8StringSize(QByteArrayView utf8)
{
    qsizetype size = utf8.size() + 2;
    for (const char c : utf8)
        size += escapeExtra(static_cast<unsigned char>(c));
    return size;
}

// The size `toUtf8()` gives, with the escapes, counted without making the UTF-8 copy.
qsizetype stringSize(QStringView text)
{
    // Starts with the two quotes. The text "aé€" counts 2 + 1 + 2 + 3 = 8 bytes.
    qsizetype size = 2;
    for (const QChar unit : text) {
        const char16_t c = unit.unicode();
        // A surrogate pair is one four-byte sequence, two for each half.
        size += c < 0x80                ? 1 + escapeExtra(static_cast<unsigned char>(c))
                : c < 0x800             ? 2
                : QChar::isSurrogate(c) ? 2
                                        : 3;
    }
    return size;
}

void writeUtf8String(QByteArray& out, QByteArrayView utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    // `run` marks the first byte not yet written, so stretches without escapes are appended in one
    // piece. For a"b the loop appends a, then the escaped quote, and the append after the loop
    // adds b.
    const char* run = utf8.data();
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

void writeString(QByteArray& out, QStringView text)
{
    writeUtf8String(out, text.toUtf8());
}

// The payload must be one of the two string forms; with another alternative std::get throws.
QString textOf(const std::variant<bool, double, QString, JSONValue::Array, JSONValue::Object, Utf8>& payload)
{
    if (const Utf8* utf8 = std::get_if<Utf8>(&payload))
        return QString::fromUtf8(utf8->bytes);
    return std::get<QString>(payload);
}

} // namespace

// The strict order that sorting, lookup and block bisection share; changing it in one place would
// make find() miss members that are there.
bool JSONValue::keyLess(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return scalarRank(x) < scalarRank(y);
    }
    // With no differing unit the shorter key comes first: "ab" before "abc".
    return a.size() < b.size();
}

JSONValue JSONValue::fromBool(bool value)
{
    return JSONValue(std::make_shared<Node>(Node{value}));
}

JSONValue JSONValue::fromNumber(double value)
{
    return JSONValue(std::make_shared<Node>(Node{value}));
}

JSONValue JSONValue::fromString(QString value)
{
    return JSONValue(std::make_shared<Node>(Node{std::move(value)}));
}

JSONValue JSONValue::fromUtf8(QByteArray value)
{
    // Decoding and encoding again puts replacement characters where the bytes are malformed. This
    // upholds the rule that Utf8 is valid, so that writing can copy the bytes without a check;
    // valid input is not decoded at all.
    if (!QByteArrayView(value).isValidUtf8())
        value = QString::fromUtf8(value).toUtf8();
    return JSONValue(std::make_shared<Node>(Node{Utf8{std::move(value)}}));
}

JSONValue JSONValue::fromArray(Array elements)
{
    return JSONValue(std::make_shared<Node>(Node{std::move(elements)}));
}

JSONValue JSONValue::fromObject(Members members)
{
    // Stable, so that of equal keys the later one is last and wins below.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return keyLess(a.first, b.first); });
    // Equal keys are neighbours after the sort, so comparing with the last kept member finds them.
    // The members b:1, a:2, b:3 sort to a:2, b:1, b:3 and end as a:2, b:3.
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

// The members must already be in keyLess order without duplicates. This is not checked, and
// lookups in the object depend on it.
JSONValue JSONValue::fromSortedMembers(Members members)
{
    // One level is enough, because a child object carries its own flag. An empty object counts as
    // not pruned, which needs the separate test as all_of is true for an empty range. Arrays pass
    // unexamined: nulls inside them are kept.
    const bool pruned = !members.empty() && std::all_of(members.begin(), members.end(), [](const Member& m) {
        return m.second.d && (!std::holds_alternative<Object>(m.second.d->payload) || m.second.d->pruned);
    });
    return JSONValue(std::make_shared<Node>(Node{Object::fromSorted(std::move(members)), pruned}));
}

// Up to 512 members stay in one block; beyond that they are cut into blocks of 256, so 600 become
// 256, 256 and 88. No empty block is made, since find() reads the last member of a block.
JSONValue::Object JSONValue::Object::fromSorted(Members members)
{
    Object object;
    object.m_size = members.size();
    if (members.empty())
        return object;
    if (members.size() <= 2 * kBlock) {
        object.m_blocks.push_back(std::make_shared<Members>(std::move(members)));
        return object;
    }
    object.m_blocks.reserve((members.size() + kBlock - 1) / kBlock);
    for (std::size_t at = 0; at < members.size(); at += kBlock) {
        const auto from = members.begin() + static_cast<std::ptrdiff_t>(at);
        const auto to = members.begin() + static_cast<std::ptrdiff_t>(std::min(at + kBlock, members.size()));
        object.m_blocks.push_back(
            std::make_shared<Members>(std::make_move_iterator(from), std::make_move_iterator(to)));
    }
    return object;
}

const JSONValue::Member& JSONValue::Object::at(std::size_t index) const
{
    // Blocks differ in size, so the position is found by walking them: with a first block of 256,
    // index 300 is entry 44 of the second. The cost grows with the number of blocks, so iterate
    // rather than call this in a loop.
    for (const auto& block : m_blocks) {
        if (index < block->size())
            return (*block)[index];
        index -= block->size();
    }
    throw std::out_of_range("JSONValue::Object::at");
}

bool operator==(const JSONValue::Object& a, const JSONValue::Object& b)
{
    // The sizes are compared first because std::equal reads as many members from `b` as `a` has.
    // Members are compared in key order, so two objects cut into different blocks can still be
    // equal.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Gives the position of the key or, with `found` false, the position where insert() must put it to
// keep the order. A later insert or erase on this object makes the place stale.
JSONValue::Object::Place JSONValue::Object::find(QStringView key) const
{
    if (m_blocks.empty())
        return {};
    // The first block whose last key is not before `key` holds it, if any does.
    const auto block = std::partition_point(m_blocks.begin(), m_blocks.end(),
                                            [&](const auto& b) { return keyLess(b->back().first, key); });
    // The key sorts after every member, so its place is the end of the last block.
    if (block == m_blocks.end())
        return {m_blocks.size() - 1, m_blocks.back()->size(), false};
    const Members& members = **block;
    const auto it = std::lower_bound(members.begin(), members.end(), key,
                                     [](const Member& m, QStringView k) { return keyLess(m.first, k); });
    return {static_cast<std::size_t>(block - m_blocks.begin()),
            static_cast<std::size_t>(it - members.begin()), it != members.end() && it->first == key};
}

// `place` must come from a successful find(). A block that another object also holds is copied
// before the reference is given out, so writing through it leaves the other object unchanged.
// Positions do not move, so `place` stays valid.
JSONValue::Member& JSONValue::Object::own(const Place& place)
{
    std::shared_ptr<Members>& block = m_blocks[place.block];
    if (block.use_count() != 1)
        block = std::make_shared<Members>(*block);
    return (*block)[place.at];
}

// `place` must be what find() gave for a key that is absent; a key that is present would end up
// twice.
void JSONValue::Object::insert(const Place& place, Member member)
{
    ++m_size;
    if (m_blocks.empty()) {
        auto block = std::make_shared<Members>();
        block->push_back(std::move(member));
        m_blocks.push_back(std::move(block));
        return;
    }
    std::shared_ptr<Members>& block = m_blocks[place.block];
    if (block.use_count() != 1)
        block = std::make_shared<Members>(*block);
    block->insert(block->begin() + static_cast<std::ptrdiff_t>(place.at), std::move(member));
    if (block->size() <= 2 * kBlock)
        return;
    // A full block becomes two half-full ones, so the next inserts into either move half as much.
    const auto half = block->begin() + static_cast<std::ptrdiff_t>(kBlock);
    // 513 members split into 256 that stay and 257 that move to the new block right after.
    auto tail =
        std::make_shared<Members>(std::make_move_iterator(half), std::make_move_iterator(block->end()));
    block->erase(half, block->end());
    // This may reallocate `m_blocks`, so the reference `block` must not be used after it.
    m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(place.block) + 1, std::move(tail));
}

void JSONValue::Object::erase(const Place& place)
{
    std::shared_ptr<Members>& block = m_blocks[place.block];
    if (block.use_count() != 1)
        block = std::make_shared<Members>(*block);
    block->erase(block->begin() + static_cast<std::ptrdiff_t>(place.at));
    --m_size;
    // An emptied block has to go, as find() reads the last member of the blocks it probes. Small
    // neighbouring blocks are not merged.
    if (block->empty())
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(place.block));
}

const JSONValue& JSONValue::serverTime()
{
    // The static keeps its own hold on the node, so an edit of a copy finds it shared and works on
    // a new node instead.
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
    case 4:
        return Kind::object;
    // Index 5, the Utf8 form: callers see a string and cannot tell which form holds it.
    default:
        return Kind::string;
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
    // Text held as UTF-8 is decoded anew on each call, so keep the result when it is needed
    // repeatedly.
    if (d)
        if (std::holds_alternative<QString>(d->payload) || std::holds_alternative<Utf8>(d->payload))
            return textOf(d->payload);
    return std::nullopt;
}

const JSONValue::Array* JSONValue::array() const
{
    return d ? std::get_if<Array>(&d->payload) : nullptr;
}

const JSONValue::Object* JSONValue::object() const
{
    // The pointer leads into the shared node and is valid only while a value still holds that
    // node.
    return d ? std::get_if<Object>(&d->payload) : nullptr;
}

// No result means either that this is no object or that the key is missing. A member that is
// present with the value null gives a null JSONValue instead.
std::optional<JSONValue> JSONValue::operator[](QStringView key) const
{
    const Object* members = object();
    if (!members)
        return std::nullopt;
    const Object::Place place = members->find(key);
    if (!place.found)
        return std::nullopt;
    return (*members->m_blocks[place.block])[place.at].second;
}

std::optional<JSONValue> JSONValue::valueAt(const QStringList& path) const
{
    // An empty path gives this value itself. A step into something that is no object ends the
    // search with none.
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
        // Compared as doubles: 0.0 equals -0.0, and NaN differs even from itself although both
        // sides are written as null.
        return *a.number() == *b.number();
    case JSONValue::Kind::string:
        // Two UTF-8 strings are compared without decoding; a mixed pair is equal when the decoded
        // texts are, so the form a string is held in does not affect equality.
        if (const Utf8* x = std::get_if<Utf8>(&a.d->payload))
            if (const Utf8* y = std::get_if<Utf8>(&b.d->payload))
                return x->bytes == y->bytes;
        return textOf(a.d->payload) == textOf(b.d->payload);
    case JSONValue::Kind::array:
        return *a.array() == *b.array();
    case JSONValue::Kind::object:
        return *a.object() == *b.object();
    }
    return false;
}

// Appends compact text without spaces. Members come out in key order, so the order in which an
// object was built does not show in its text.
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
        if (const Utf8* utf8 = std::get_if<Utf8>(&d->payload))
            writeUtf8String(out, utf8->bytes);
        else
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
        for (const Member& member : std::get<Object>(d->payload)) {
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

// Must follow write() branch by branch. Strings are counted without building their text; numbers
// are really written, since their length follows from the digits chosen.
qsizetype JSONValue::encodedSize() const
{
    switch (kind()) {
    case Kind::null:
        return 4;
    case Kind::boolean:
        return std::get<bool>(d->payload) ? 4 : 5;
    case Kind::number: {
        QByteArray number;
        writeNumber(number, std::get<double>(d->payload));
        return number.size();
    }
    case Kind::string:
        if (const Utf8* utf8 = std::get_if<Utf8>(&d->payload))
            return utf8StringSize(utf8->bytes);
        return stringSize(std::get<QString>(d->payload));
    case Kind::array: {
        const Array& elements = std::get<Array>(d->payload);
        // Two brackets and one comma fewer than there are elements, with max keeping an empty
        // array at 2. [1,2,3] gives 2 + 2 + 3 = 7.
        qsizetype size = 2 + std::max<qsizetype>(0, qsizetype(elements.size()) - 1);
        for (const JSONValue& element : elements)
            size += element.encodedSize();
        return size;
    }
    case Kind::object: {
        const Object& members = std::get<Object>(d->payload);
        qsizetype size = 2 + std::max<qsizetype>(0, qsizetype(members.size()) - 1);
        // The 1 is the colon. {"a":1} gives 2 for the braces, 3 for the key, 1 for the colon and 1
        // for the value, 7 in all.
        for (const Member& member : members)
            size += stringSize(member.first) + 1 + member.second.encodedSize();
        return size;
    }
    }
    return 0;
}

QByteArray JSONValue::encoded() const
{
    QByteArray out;
    // Counting first costs an extra walk of the tree but lets the text be appended without
    // regrowing the buffer.
    out.reserve(encodedSize());
    write(out);
    return out;
}

QString JSONValue::text() const
{
    return QString::fromUtf8(encoded());
}

namespace {

// Recursive descent over one scanner: the next character chooses the branch, and a failure at any
// depth gives none for the whole text, with no partial tree.
struct Reader {
    JsonScanner scanner;

    std::optional<JSONValue> value(int depth)
    {
        // `depth` counts the enclosing arrays and objects, 0 for the outermost value. The bound
        // keeps deeply nested input from using up the call stack.
        if (depth > JSONValue::maxDepth)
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
            // The empty object is taken first, because the loop below requires a member at its
            // start and again after each comma.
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
            // Repeated keys are accepted and the last one wins. Null members are kept here; they
            // go when the tree is pruned.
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
        // Whatever starts none of the other forms, the end of the input included, is left to
        // readNumber to accept or refuse.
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
    // A complete value is not enough: input left over after it refuses the whole text.
    if (!value || !reader.scanner.atEnd())
        return std::nullopt;
    return value;
}

// The step put and patch share: `value` placed at path[at...] inside `node`, making objects on the
// way (any other value on the way is replaced by one); a null at the last key removes that key. A node
// on the path that nothing else holds is changed where it is, so an edit of one member of a wide
// object costs no copy of its other members; a shared node is copied first and stays as it was.
JSONValue JSONValue::placed(JSONValue node, const QStringList& path, qsizetype at, const JSONValue& value)
{
    // The path is used up, so `value` replaces whatever stood here; with an empty path that is the
    // whole tree.
    if (at == path.size())
        return value;
    std::shared_ptr<Node> own;
    // A count of 1 means that only this call holds the node, which is why callers move it in.
    // Casting const away is allowed because nodes are created non-const. Copying a node copies its
    // list of blocks, not the members; own(), insert() and erase() later copy just the block they
    // touch.
    if (node.d && std::holds_alternative<Object>(node.d->payload))
        own = node.d.use_count() == 1 ? std::const_pointer_cast<Node>(std::move(node.d))
                                      : std::make_shared<Node>(*node.d);
    else
        own = std::make_shared<Node>(Node{Object{}, true});
    Object& members = std::get<Object>(own->payload);
    // The other members keep what the node knew of them.
    bool pruned = own->pruned;
    const QString& key = path[at];
    const Object::Place place = members.find(key);
    // A null for a missing key changes nothing here, but objects made on the way remain. Putting
    // null at a/b in an empty tree gives {"a":{}}, with the flag false at both levels, and the
    // caller's pruned() reduces that to null.
    if (value.isNull() && at + 1 == path.size()) {
        if (place.found)
            members.erase(place);
    } else {
        // The child is moved out of its slot so that its count can be 1 and the next level can
        // edit it in place; a copy left in the slot would force a node copy at each level. The
        // slot holds a moved-from value until the assignment below.
        JSONValue child =
            placed(place.found ? std::move(members.own(place).second) : JSONValue(), path, at + 1, value);
        // The flag can only fall here. If it was false before, it stays false even when this edit
        // replaced the offending member, and pruned() then walks the object to find out.
        pruned = pruned && child.d && (!std::holds_alternative<Object>(child.d->payload) || child.d->pruned);
        if (place.found)
            members.own(place).second = std::move(child);
        else
            members.insert(place, Member{key, std::move(child)});
    }
    // An object left without members is marked as not pruned, so that pruning removes it from its
    // parent.
    own->pruned = pruned && !members.empty();
    return JSONValue(std::move(own));
}

std::optional<JSONValue> JSONValue::applyingPut(const JSONValue& value, const QStringList& path) const&
{
    // The copy is a second holder of the root, so placed() works on a new node and this value
    // stays as it was.
    JSONValue copy = *this;
    return std::move(copy).applyingPut(value, path);
}

std::optional<JSONValue> JSONValue::applyingPut(const JSONValue& value, const QStringList& path) &&
{
    // Each key is one level of `placed`, and of every later walk of the tree.
    if (path.size() > maxDepth)
        return std::nullopt;
    // Pruning also covers `value` itself: nulls and empty objects inside it are dropped, and a
    // tree left without members becomes null.
    return placed(std::move(*this), path, 0, value).pruned();
}

std::optional<JSONValue> JSONValue::applyingPatch(const JSONValue& patch, const QStringList& path) const&
{
    JSONValue copy = *this;
    return std::move(copy).applyingPatch(patch, path);
}

std::optional<JSONValue> JSONValue::applyingPatch(const JSONValue& patch, const QStringList& path) &&
{
    // A patch that is no object changes nothing, and the tree is handed back without pruning.
    const Object* members = patch.object();
    if (!members)
        return std::move(*this);
    // Members sit one level below `path`, hence the extra 1. An empty patch places nothing, so its
    // path length does not matter.
    if (!members->empty() && path.size() + 1 > maxDepth)
        return std::nullopt;
    JSONValue tree = std::move(*this);
    QStringList memberPath = path;
    // One spare last key is reused for the members. Patching {"a":1,"b":null} at x sets x/a,
    // removes x/b and leaves the other members of x alone; a member that is an object replaces the
    // old one whole and is not merged.
    memberPath.append(QString());
    for (const Member& member : *members) {
        memberPath.last() = member.first;
        tree = placed(std::move(tree), memberPath, 0, member.second);
    }
    // Pruned once after the last member, so an object that one member empties and a later one
    // fills again is not dropped in between.
    return tree.pruned();
}

JSONValue JSONValue::pruned() const
{
    const Object* members = object();
    // Values other than objects come back as they are, arrays included. The flag lets untouched
    // subtrees be skipped without a walk.
    if (!members || d->pruned)
        return *this;
    // Copied only from the first member that changes: an object that had nothing to prune keeps its
    // shared node.
    Members kept;
    bool changed = false;
    for (auto it = members->begin(); it != members->end(); ++it) {
        JSONValue value = it->second.pruned();
        // The same node coming back means nothing below it changed. In {"a":1,"b":null,"c":2} a
        // passes here, b starts the copy with a in it and is dropped, and c is appended, giving
        // {"a":1,"c":2}.
        if (!changed && !value.isNull() && value.d == it->second.d)
            continue;
        if (!changed) {
            changed = true;
            kept.reserve(members->size());
            kept.assign(members->begin(), it);
        }
        if (!value.isNull())
            kept.emplace_back(it->first, std::move(value));
    }
    // Reached with members when the flag was false but nothing needed removing; an object without
    // members becomes null.
    if (!changed)
        return members->empty() ? JSONValue() : *this;
    // Becoming null lets the parent drop this member too, so a chain of objects with nothing in it
    // disappears from the bottom up.
    if (kept.empty())
        return JSONValue();
    // Dropping members keeps the rest in order and free of duplicates, so no new sort is needed.
    return fromSortedMembers(std::move(kept));
}

} // namespace RcloneKit
