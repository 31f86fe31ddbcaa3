/*
 * Builds the drawn file tree of a report in two steps. leaves joins planned files with their check
 * results into a flat list; lines splits each path into a tree of nodes, has walk draw it depth
 * first, and then lines up sizes and words in columns. The columns need a pass of their own, since
 * their position depends on the longest file line.
 */
#include "RcloneKit/Compare/FileTree.h"

#include "RcloneKit/Compare/CheckCommand.h"
#include "RcloneKit/Transfer/PlannedFiles.h"
#include "RcloneKit/Util/Format.h"
#include "RcloneKit/Util/NaturalOrder.h"
#include "RcloneKit/Util/TextMeasure.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <map>
#include <memory>

namespace RcloneKit::FileTree {

namespace {

// Caps the padding only: a longer name is printed whole, and its size follows two blanks after it.
constexpr qsizetype kWidestColumn = 64;

struct Node {
    std::map<QString, std::unique_ptr<Node>> children;
    std::optional<Leaf> leaf;
};

// leaf points into the Node tree, so the tree must outlive the list of drawn lines.
struct Drawn {
    QString text;
    const Leaf* leaf = nullptr;
    bool folder = false;
};

// Appends a folder's line before those of its children. The paths "a/b" and "c" give "├── a/", "│
// └── b" and "└── c". The bar continues only below a folder that has later siblings; below the
// last one the indent is blank.
void walk(const Node& node, const QString& indent, const NaturalOrder& order, QList<Drawn>& out)
{
    std::vector<const std::pair<const QString, std::unique_ptr<Node>>*> kids;
    kids.reserve(node.children.size());
    for (const auto& child : node.children)
        kids.push_back(&child);
    // The map yields names in plain string order, and the stable sort keeps that order for names
    // the natural order treats as equal, so the output does not vary.
    std::stable_sort(kids.begin(), kids.end(),
                     [&](const auto* a, const auto* b) { return order.compare(a->first, b->first) < 0; });
    for (std::size_t i = 0; i < kids.size(); ++i) {
        const bool last = i + 1 == kids.size();
        const Node& child = *kids[i]->second;
        QString text = indent + (last ? QStringLiteral("└── ") : QStringLiteral("├── ")) + kids[i]->first;
        if (!child.children.empty()) {
            out.append({text + u'/', nullptr, true});
            walk(child, indent + (last ? QStringLiteral("    ") : QStringLiteral("│   ")), order, out);
        } else {
            out.append({std::move(text), child.leaf ? &*child.leaf : nullptr, false});
        }
    }
}

QString trimmedEnd(QString text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

} // namespace

QString Leaf::word() const
{
    // A result takes precedence over leftOut.
    if (check)
        return checkWord(*check);
    return leftOut ? QStringLiteral("left out") : QString();
}

QList<Leaf> leaves(const QList<PlannedFile>& planned, const std::optional<QString>& prefix,
                   const UploadCheck* check)
{
    QList<Leaf> out;
    QSet<QString> seen;
    // A missing result is read as "left out" only if the tally has no unchecked files and no
    // problems. Otherwise the gap may have another cause, and the leaf stays without a word.
    const bool noGaps = check && check->tally.notChecked == 0 && check->tally.problems.isEmpty();
    for (const PlannedFile& file : planned) {
        Leaf leaf;
        // The prefix must be added before the lookup, because the results are keyed by the full
        // path: prefix "docs" and name "a.txt" are looked up as "docs/a.txt".
        leaf.path = prefix ? *prefix + u'/' + file.name : file.name;
        leaf.size = file.size;
        if (check) {
            const auto found = check->files.constFind(leaf.path);
            if (found != check->files.constEnd())
                leaf.check = found.value();
            leaf.leftOut = !leaf.check && noGaps;
        }
        seen.insert(leaf.path);
        out.append(std::move(leaf));
    }
    if (check) {
        for (auto it = check->files.constBegin(); it != check->files.constEnd(); ++it)
            if (!seen.contains(it.key()))
                out.append(Leaf{it.key(), std::nullopt, it.value(), false});
    }
    return out;
}

QStringList lines(const QString& root, const QList<Leaf>& leaves)
{
    Node top;
    for (const Leaf& leaf : leaves) {
        Node* node = &top;
        // Empty parts are skipped, so "a//b" and "a/b" reach the same node. If a path occurs
        // twice, the later leaf replaces the earlier.
        for (const QString& part : leaf.path.split(u'/', Qt::SkipEmptyParts)) {
            std::unique_ptr<Node>& child = node->children[part];
            if (!child)
                child = std::make_unique<Node>();
            node = child.get();
        }
        node->leaf = leaf;
    }
    QList<Drawn> drawn;
    walk(top, QString(), NaturalOrder::forUser(), drawn);

    // File lines of 10 and 80 characters give a width of 64: the first gets 54 blanks of padding
    // and the second none. Folder lines carry no size and do not count.
    qsizetype width = 0;
    QList<qsizetype> lengths(drawn.size(), 0);
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        if (drawn.at(i).folder)
            continue;
        lengths[i] = TextMeasure::characterCount(drawn.at(i).text);
        width = std::max(width, std::min(lengths.at(i), kWidestColumn));
    }

    QStringList out{root};
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        const Drawn& line = drawn.at(i);
        if (line.folder) {
            out.append(line.text);
            continue;
        }
        QString text = line.text;
        if (lengths.at(i) < width)
            text += QString(width - lengths.at(i), u' ');
        text += QStringLiteral("  ");
        const QString size = line.leaf && line.leaf->size ? Format::bytes(*line.leaf->size) : QString();
        // Right-aligns sizes in eight characters. A missing size becomes eight blanks, which keeps
        // the words in their column.
        text += size.size() < 8 ? QString(8 - size.size(), u' ') + size : size;
        const QString word = line.leaf ? line.leaf->word() : QString();
        if (!word.isEmpty())
            text += QStringLiteral("   ") + word;
        // Removes the blanks left at the end when a line has neither size nor word.
        out.append(trimmedEnd(std::move(text)));
    }
    return out;
}

} // namespace RcloneKit::FileTree
