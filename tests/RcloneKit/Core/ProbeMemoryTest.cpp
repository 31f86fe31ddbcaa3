// The memory of rclone's answers over a file that does not read: what it held is set aside and the
// journal says why and where, so a lost memory is never silent.

#include "RcloneKit/Core/ProbeMemory.h"
#include "RcloneKit/Util/StateFile.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

TEST(ProbeMemory, AFileThatDoesNotReadOrIsFarTooLargeIsSetAsideAndTold)
{
    FerrowTest::JournalCapture journal;
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"Ferrow"_s)));
    const QString file = dir.filePath(u"Ferrow/rclone-answers.json"_s);
    // Each row spoils the file in its own way, and "why" is a fragment the journal's error text
    // must contain. The oversized row is one byte past kMostBytes and must be reported for its
    // length, not as bad JSON.
    const struct {
        const char* what;
        std::function<void(QFile&)> fill;
        QString why;
    } rows[] = {
        {"torn", [](QFile& f) { f.write(R"({"answers":[{"path":"/usr/bin/rcl)"); }, u"Not JSON"_s},
        {"not a list of answers", [](QFile& f) { f.write("[1]"); }, u"Not a list of answers"_s},
        {"oversized", [](QFile& f) { f.resize(StateFile::kMostBytes + 1); }, u"larger than any"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        row.fill(f);
        f.close();
        const ProbeMemory memory(file);
        EXPECT_FALSE(memory.recall(u"/usr/bin/rclone"_s, RcloneInstall::Origin::found));
        EXPECT_FALSE(QFile::exists(file));
        const QList<JournalEvent> told = journal.take(u"rclone.answers_unreadable"_s);
        // Ends the test when nothing was told, because first() must not be called on an empty
        // list.
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(FerrowTest::fieldOf(told.first(), u"err"_s).text().contains(row.why))
            << FerrowTest::fieldOf(told.first(), u"err"_s).text().toStdString();
        const QString aside = FerrowTest::fieldOf(told.first(), u"kept_as"_s).text();
        EXPECT_TRUE(QFile::exists(aside)) << aside.toStdString();
        // Clears the kept copy, so the next row's existence check cannot pass on a leftover of
        // this one.
        QFile::remove(aside);
    }
    // The last row's file has been moved away by now, so this memory starts from a path with
    // nothing there.
    const ProbeMemory none(file);
    EXPECT_TRUE(journal.take(u"rclone.answers_unreadable"_s).isEmpty()) << "a missing file is no loss";
}
