#pragma once

#include "support/Paths.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// The recorded files under tests/fixtures, each named by its path there ("rclone-log/leg2.log"); the
// command that made each one lies beside it.
namespace FerrowTest::Fixtures {

inline QString path(const QString& name)
{
    return (FerrowTest::fixturesDir() + QStringLiteral("/")) + name;
}

// The whole file. One that cannot be read fails the test that asked for it and reads as empty.
inline QByteArray bytes(const QString& name)
{
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

inline QString text(const QString& name)
{
    return QString::fromUtf8(bytes(name));
}

inline QString path(const char* name)
{
    return path(QString::fromUtf8(name));
}
inline QByteArray bytes(const char* name)
{
    return bytes(QString::fromUtf8(name));
}
inline QString text(const char* name)
{
    return text(QString::fromUtf8(name));
}

} // namespace FerrowTest::Fixtures
