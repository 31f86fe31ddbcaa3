#include "support/ZipMaker.h"

#include <QFile>
#include <QtEndian>
#include <zlib.h>

namespace FerrowTest {

namespace {

void put16(QByteArray& out, quint32 value)
{
    const quint16 v = qToLittleEndian(quint16(value));
    out.append(reinterpret_cast<const char*>(&v), 2);
}

void put32(QByteArray& out, quint32 value)
{
    const quint32 v = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

QByteArray rawDeflate(const QByteArray& data)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

QByteArray makeZip(const QList<ZipEntry>& entries)
{
    QByteArray out;
    QByteArray central;
    for (const ZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const QByteArray stored = entry.deflate ? rawDeflate(entry.data) : entry.data;
        const quint32 crc = quint32(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()), uInt(entry.data.size())));
        const quint32 method = entry.deflate ? 8 : 0;
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0x0800);
        put16(out, method);
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, quint32(stored.size()));
        put32(out, quint32(entry.data.size()));
        put16(out, quint32(name.size()));
        put16(out, 0);
        out += name;
        out += stored;

        put32(central, 0x02014b50);
        put16(central, (3u << 8) | 20);
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(stored.size()));
        put32(central, quint32(entry.data.size()));
        put16(central, quint32(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, (entry.mode << 16) | ((entry.mode & 0170000) == 040000 ? 0x10 : 0));
        put32(central, offset);
        central += name;
    }
    const quint32 centralAt = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(central.size()));
    put32(out, centralAt);
    put16(out, 0);
    return out;
}

bool writeZip(const QString& path, const QList<ZipEntry>& entries)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(makeZip(entries)) >= 0;
}

QList<ZipEntry> installEntries(const QString& version, const QString& top, const QString& identifier,
                               const QString& executable)
{
    const QByteArray info = "{\"identifier\":\"" + identifier.toUtf8() + "\",\"executable\":\"" +
                            executable.toUtf8() + "\",\"version\":\"" + version.toUtf8() + "\"}\n";
    return {
        ZipEntry::folder(top + QStringLiteral("/")),
        ZipEntry::file(top + QStringLiteral("/app-info.json"), info),
        ZipEntry::folder(top + QStringLiteral("/bin/")),
        ZipEntry::file(top + QStringLiteral("/bin/") + executable,
                       "#!/bin/sh\necho 'ferrow " + version.toUtf8() + "'\n", 0100755),
        ZipEntry::folder(top + QStringLiteral("/share/ferrow/")),
        {top + QStringLiteral("/share/ferrow/notes.txt"), QByteArray(20'000, 'n'), 0100644, true},
    };
}

} // namespace FerrowTest
