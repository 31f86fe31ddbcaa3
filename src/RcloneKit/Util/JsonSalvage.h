#pragma once

#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>

// What can still be read of a damaged JSON state file (torn by a full disk, cut short, a flipped
// byte): every top-level member of an object, or element of an array, that parses whole. A damaged
// one is left out and counted. Reading goes on at the first place after the damage from which the
// rest reads whole to the closing bracket, in any layout, so one bad byte costs at most the entry it
// lies in; with more damage further on, at the next line that begins a member at the depth of the
// first one, as the indented form written by QJsonDocument lays them out.
namespace RcloneKit::JsonSalvage {

struct Members {
    QJsonObject object;
    // The damaged stretches skipped: each cost at least one member.
    int lost = 0;
};
struct Elements {
    QJsonArray array;
    int lost = 0;
};

Members members(QByteArrayView bytes);
Elements elements(QByteArrayView bytes);

} // namespace RcloneKit::JsonSalvage
