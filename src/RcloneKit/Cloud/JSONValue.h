#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <iterator>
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

    // An object's members in key order, held in blocks of a few hundred that the copies of a tree
    // share: an edit of a wide object moves the members of one block and the list of blocks, never
    // every member, and a copy of the object copies only that list.
    class Object {
    public:
        class const_iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Member;
            using difference_type = std::ptrdiff_t;
            using pointer = const Member*;
            using reference = const Member&;

            const_iterator() = default;
            reference operator*() const;
            pointer operator->() const { return &**this; }
            const_iterator& operator++();
            const_iterator operator++(int)
            {
                const_iterator was = *this;
                ++*this;
                return was;
            }
            friend bool operator==(const const_iterator& a, const const_iterator& b)
            {
                return a.m_block == b.m_block && a.m_at == b.m_at;
            }

        private:
            friend class Object;
            const_iterator(const Object* object, std::size_t block) : m_object(object), m_block(block) {}
            const Object* m_object = nullptr;
            std::size_t m_block = 0;
            std::size_t m_at = 0;
        };
        using iterator = const_iterator;
        using value_type = Member;

        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, m_blocks.size()}; }
        std::size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        // The member at `index` in key order, found a block at a time.
        const Member& at(std::size_t index) const;
        const Member& operator[](std::size_t index) const { return at(index); }
        friend bool operator==(const Object& a, const Object& b);

    private:
        friend class JSONValue;
        struct Place {
            std::size_t block = 0;
            std::size_t at = 0;
            bool found = false;
        };
        static Object fromSorted(Members members);
        // Where `key` is, or where it would go.
        Place find(QStringView key) const;
        // The member at a found place, its block made this object's own first.
        Member& own(const Place& place);
        void insert(const Place& place, Member member);
        void erase(const Place& place);

        // None empty, each sorted, each block's keys before the next one's.
        std::vector<std::shared_ptr<Members>> m_blocks;
        std::size_t m_size = 0;
    };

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
    const Object* object() const;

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

inline const JSONValue::Member& JSONValue::Object::const_iterator::operator*() const
{
    return (*m_object->m_blocks[m_block])[m_at];
}

inline JSONValue::Object::const_iterator& JSONValue::Object::const_iterator::operator++()
{
    if (++m_at == m_object->m_blocks[m_block]->size()) {
        ++m_block;
        m_at = 0;
    }
    return *this;
}

} // namespace RcloneKit
