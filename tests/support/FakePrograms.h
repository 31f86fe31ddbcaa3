#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace FerrowTest {

// Small shell programs put first on PATH for as long as the value lives, standing in for the
// desktop's own (xdg-open, terminals). A recording program writes each run's arguments to a file of
// its own, so a detached start can be read back once it has run.
class FakePrograms {
public:
    // `alone`: PATH holds the fakes only, so that no program of this machine is found instead.
    explicit FakePrograms(bool alone = false);
    ~FakePrograms();
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    QString folder() const { return m_dir.path(); }
    // A program `name` that runs `body` under /bin/sh; its full path.
    QString add(const QString& name, const QByteArray& body);
    // A program `name` (a path under the folder) that records its arguments, then runs `then` under
    // /bin/sh with the same arguments (a terminal runs the script it was given).
    QString addRecorder(const QString& name, const QByteArray& then = QByteArray());
    // A recorder `name` that then runs `program` with the same arguments, under the PATH of now: a
    // real program whose every command line the test can read back.
    QString addWrapper(const QString& name, const QString& program);
    // The arguments of each finished run of recorder `name`, oldest first.
    QList<QStringList> runs(const QString& name) const;
    // Waits up to five seconds for `count` runs of `name`; true when there are as many.
    bool waitForRuns(const QString& name, int count = 1) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

} // namespace FerrowTest
