#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace RcloneKit {

// The JSON of all cloud traffic: answers read into a tree queried by key, request bodies written in
// one canonical text (no blanks, keys in Unicode scalar order, integral numbers without a fraction,
// so equal values give byte-equal text), and a local copy of a database subtree edited the way the
// database edits its own. Nodes are immutable and shared: a copy costs a pointer, an edit copies
// only the objects on the path it changes, and a value may cross threads freely.
class JSONValue {
public:
    enum class Kind { boolean, number, string, array, object, null };
    using Array = std::vector<JSONValue>;
    using Member = std::pair<QString, JSONValue>;
    // Sorted by `keyLess`, keys unique.
    using Members = std::vector<Member>;

    // null
    JSONValue() = default;
    static JSONValue fromBool(bool value);
    static JSONValue fromNumber(double value);
    static JSONValue fromString(QString value);
    // A string kept as its UTF-8 bytes, so that a large text (a journal file) is written into a body
    // without a UTF-16 form or a second UTF-8 copy; it is the same string as its `fromString` form.
    // Sequences that are not UTF-8 become U+FFFD.
    static JSONValue fromUtf8(QByteArray value);
    static JSONValue fromArray(Array elements);
    // Members in any order; of two with the same key the later one stays.
    static JSONValue fromObject(Members members);

    // The database's server-timestamp placeholder, {".sv":"timestamp"}.
    static const JSONValue& serverTime();

    // Any JSON text (RFC 8259), a bare scalar at the top level too; none for anything else.
    static std::optional<JSONValue> parse(QByteArrayView data);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::null; }
    // The payload when the value is of that case; never converted between cases.
    std::optional<bool> boolean() const;
    std::optional<double> number() const;
    std::optional<QString> string() const;
    // Point into this value's shared node; null when the value is of another case.
    const Array* array() const;
    const Members* object() const;

    // The member under `key` of an object (a null member is a null value, not none).
    std::optional<JSONValue> operator[](QStringView key) const;
    // Follows the keys through nested objects; the empty path gives the value itself.
    std::optional<JSONValue> valueAt(const QStringList& path) const;

    QString text() const;
    // The UTF-8 bytes of `text()`, written without a detour through UTF-16 into a body sized once
    // for every escape, so a large value is never copied while it is written.
    QByteArray encoded() const;

    // How deep a value may nest: the most levels `parse` reads, and the most keys an edit's path (with a
    // patch's member key) may name, so that no walk of a tree runs out of stack.
    static constexpr qsizetype maxDepth = 512;

    // The tree with `value` at `path` (each element one key, "/" included), then pruned; none, and no
    // change, when the path names more than `maxDepth` keys.
    std::optional<JSONValue> applyingPut(const JSONValue& value, const QStringList& path) const&;
    // Each member of `patch` put under `path`, then pruned; a patch that is not an object changes
    // nothing (and prunes nothing). None, and no change, when the path and a member's key name more
    // than `maxDepth` keys.
    std::optional<JSONValue> applyingPatch(const JSONValue& patch, const QStringList& path) const&;
    // The same edits of a tree given up for them: its nodes that nothing else holds are changed where
    // they are rather than copied, so a long run of edits to one tree costs only the paths it names. A
    // refused edit leaves the tree where it was.
    std::optional<JSONValue> applyingPut(const JSONValue& value, const QStringList& path) &&;
    std::optional<JSONValue> applyingPatch(const JSONValue& patch, const QStringList& path) &&;
    // Without null members and empty objects; an object left empty is null. Arrays are not entered.
    JSONValue pruned() const;

    // Same case and equal payloads; numbers compare numerically (0 equals -0, NaN nothing).
    friend bool operator==(const JSONValue& a, const JSONValue& b);

    // Unicode scalar order, the order of UTF-8 bytes. QString's own `<` compares UTF-16 units, which
    // puts an astral-plane character (a surrogate pair) before U+E000..U+FFFF.
    static bool keyLess(QStringView a, QStringView b);

private:
    struct Node;
    explicit JSONValue(std::shared_ptr<const Node> node) : d(std::move(node)) {}
    static JSONValue fromSortedMembers(Members members);
    static JSONValue placed(JSONValue node, const QStringList& path, qsizetype at, const JSONValue& value);
    void write(QByteArray& out) const;
    qsizetype encodedSize() const;

    // Empty for null.
    std::shared_ptr<const Node> d;
};

} // namespace RcloneKit
