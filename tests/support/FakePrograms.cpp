/*
 * Puts shell scripts in a folder on PATH, so that programs looked up by name resolve to them.
 * Recorders save each run's arguments to a file, which `runs` reads back and `waitForRuns` polls
 * for. PATH belongs to the whole process and the destructor restores it, so overlapping instances
 * must end in reverse order.
 */
#include "support/FakePrograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>

namespace FerrowTest {

namespace {

// One shell word, whatever the path holds.
QByteArray quoted(const QString& value)
{
    QByteArray inner = QFile::encodeName(value);
    // Closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    inner.replace('\'', "'\\''");
    return '\'' + inner + '\'';
}

} // namespace

FakePrograms::FakePrograms(bool alone) : m_oldPath(qgetenv("PATH"))
{
    const QByteArray folder = QFile::encodeName(m_dir.path());
    qputenv("PATH", alone ? folder : folder + ':' + m_oldPath);
}

FakePrograms::~FakePrograms()
{
    qputenv("PATH", m_oldPath);
}

QString FakePrograms::add(const QString& name, const QByteArray& body)
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("#!/bin/sh\n" + body + '\n');
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return path;
}

QString FakePrograms::addRecorder(const QString& name, const QByteArray& then)
{
    // One file per run, named by the run's clock and process: written aside, then moved in whole.
    const QString runs = m_dir.filePath(name + QStringLiteral(".runs"));
    QDir().mkpath(runs);
    // The script sets its own PATH because `date` and `mv` would not be found when the folder
    // stands alone.
    return add(name, "PATH=/usr/bin:/bin\n"
                     "out=" +
                         quoted(runs) +
                         "/\"$(date +%s%N)-$$\"\n"
                         ": > \"$out.part\"\n"
                         "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
                         "mv \"$out.part\" \"$out.args\"\n" +
                         then);
}

QString FakePrograms::addWrapper(const QString& name, const QString& program)
{
    // Taken when the wrapper is added, to undo the recorder's narrowed PATH for the real program.
    const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    return addRecorder(name, "PATH=" + quoted(path) + "\nexec " + quoted(program) + " \"$@\"");
}

QList<QStringList> FakePrograms::runs(const QString& name) const
{
    QDir folder(m_dir.filePath(name + QStringLiteral(".runs")));
    QStringList files = folder.entryList({QStringLiteral("*.args")}, QDir::Files);
    // Names start with the clock, so this is the order of the runs.
    std::sort(files.begin(), files.end());
    QList<QStringList> all;
    for (const QString& file : files) {
        QFile in(folder.filePath(file));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        QStringList arguments;
        const QList<QByteArray> parts = in.readAll().split('\0');
        // Each argument ends in a NUL, so the split leaves one empty part at the end: a\0b\0 gives
        // three parts, two kept.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            arguments.append(QString::fromUtf8(parts.at(i)));
        all.append(arguments);
    }
    return all;
}

bool FakePrograms::waitForRuns(const QString& name, int count) const
{
    // A run counts once its arguments are stored; its `then` part may still be running.
    return QTest::qWaitFor([&] { return runs(name).size() >= count; }, 5000);
}

} // namespace FerrowTest
