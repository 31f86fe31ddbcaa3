#pragma once

#include "RcloneKit/Util/JsonScanner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <gtest/gtest.h>
#include <utility>

namespace FerrowTest {

// Where each top-level entry of a whole JSON object (members) or array (elements) lies, from its
// first byte to its last.
inline QList<std::pair<qsizetype, qsizetype>> entrySpans(const QByteArray& bytes, bool object)
{
    QList<std::pair<qsizetype, qsizetype>> out;
    RcloneKit::JsonScanner scan(bytes);
    EXPECT_TRUE(scan.consume(object ? '{' : '['));
    do {
        scan.peek();
        const qsizetype start = scan.position();
        QString key;
        if (object) {
            EXPECT_TRUE(scan.readString(key) && scan.consume(':'));
        }
        EXPECT_TRUE(scan.skipValue());
        out.append({start, scan.position() - 1});
    } while (scan.consume(','));
    return out;
}

} // namespace FerrowTest
