#pragma once

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>

// What can still be read of a damaged JSON state file (torn by a full disk, cut short, flipped
// bytes): every top-level member of an object, or element of an array, that parses whole, in any
// layout, wherever and however often the text is damaged. A damaged one is left out and counted.
// A key met twice in an object is damage too, as the program never writes one twice: the later value
// is kept, as every reader of JSON keeps it, and the earlier one counts as lost. A byte-order mark
// before the text and NULs after it are no damage of any entry.
namespace RcloneKit::JsonSalvage {

struct Members {
    QJsonObject object;
    // The entries the damage cost, as far as the damaged text still shows where each began.
    int lost = 0;
};
struct Elements {
    QJsonArray array;
    int lost = 0;
};

Members members(QByteArrayView bytes);
Elements elements(QByteArrayView bytes);
// Whether a text that parses as JSON names no key twice in any object: a text that does is damaged.
bool readsWhole(QByteArrayView bytes);

} // namespace RcloneKit::JsonSalvage
