#include "support/FakePrograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>

namespace FerrowTest {

FakePrograms::FakePrograms() : m_oldPath(qgetenv("PATH"))
{
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
}

FakePrograms::~FakePrograms()
{
    qputenv("PATH", m_oldPath);
}

QString FakePrograms::add(const QString& name, const QByteArray& body)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("#!/bin/sh\n" + body + '\n');
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return path;
}

QString FakePrograms::addRecorder(const QString& name)
{
    // One file per run, named by the run's clock and process: written aside, then moved in whole.
    const QByteArray runs = QFile::encodeName(m_dir.filePath(name + QStringLiteral(".runs")));
    QDir().mkpath(QString::fromUtf8(runs));
    return add(name, "out=\"" + runs +
                         "/$(date +%s%N)-$$\"\n"
                         ": > \"$out.part\"\n"
                         "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
                         "mv \"$out.part\" \"$out.args\"");
}

QList<QStringList> FakePrograms::runs(const QString& name) const
{
    QDir folder(m_dir.filePath(name + QStringLiteral(".runs")));
    QStringList files = folder.entryList({QStringLiteral("*.args")}, QDir::Files);
    std::sort(files.begin(), files.end());
    QList<QStringList> all;
    for (const QString& file : files) {
        QFile in(folder.filePath(file));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        QStringList arguments;
        const QList<QByteArray> parts = in.readAll().split('\0');
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            arguments.append(QString::fromUtf8(parts.at(i)));
        all.append(arguments);
    }
    return all;
}

bool FakePrograms::waitForRuns(const QString& name, int count) const
{
    return QTest::qWaitFor([&] { return runs(name).size() >= count; }, 5000);
}

} // namespace FerrowTest
