#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace FerrowTest {

// Writes a zip archive byte by byte, so a test can make what no well-behaved tool makes: links, two
// entries of one name, names with backslashes or "..", entries made on Unix with any file type.
struct ZipEntry {
    QString name;
    QByteArray data;
    // Unix file type and permission bits, kept in the high half of the external attributes.
    quint32 mode = 0100644;
    bool deflate = false;

    static ZipEntry file(QString name, QByteArray data, quint32 mode = 0100644)
    {
        return {std::move(name), std::move(data), mode, false};
    }
    static ZipEntry folder(QString name) { return {std::move(name), {}, 040755, false}; }
    static ZipEntry link(QString name, QByteArray target)
    {
        return {std::move(name), std::move(target), 0120777, false};
    }
};

QByteArray makeZip(const QList<ZipEntry>& entries);
bool writeZip(const QString& path, const QList<ZipEntry>& entries);

// An install folder of the program as a package holds it: app-info.json saying `version`, and
// bin/<executable> as a small script.
QList<ZipEntry> installEntries(const QString& version, const QString& top = QStringLiteral("Ferrow"),
                               const QString& identifier = QStringLiteral("halvane.ferrow"),
                               const QString& executable = QStringLiteral("ferrow"));

} // namespace FerrowTest
