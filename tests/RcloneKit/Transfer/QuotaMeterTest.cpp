// The daily meter over its store: the 10 s throttle of byte counts, the saves that are never
// throttled, a shared memory store, and what becomes of an unreadable file and a failing save.

#include "RcloneKit/Transfer/QuotaMeter.h"
#include "RcloneKit/Util/StateFile.h"
#include "support/JournalCapture.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using FerrowTest::JournalCapture;

namespace {

const QString kAccount = u"account:me@example.com"_s;

QDateTime noon(int seconds = 0)
{
    return QDateTime(QDate(2025, 3, 5), QTime(12, 0), QTimeZone::utc()).addSecs(seconds);
}

class Meter : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(u"Ferrow/quota.json"_s); }
    std::shared_ptr<QuotaStore> store() const { return std::make_shared<QuotaStore>(file()); }

    // What the file says the account uploaded, or -1 without a readable file.
    qint64 stored(const QDateTime& at) const
    {
        QFile f(file());
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const auto ledger = QuotaLedger::fromJson(QJsonDocument::fromJson(f.readAll()).object());
        return ledger ? ledger->used(kAccount, at) : -1;
    }

    QTemporaryDir dir;
    JournalCapture journal;
};

} // namespace

TEST_F(Meter, ByteCountsSaveAtMostEveryTenSecondsAndOtherChangesAtOnce)
{
    QuotaMeter meter(store(), noon());
    struct Step {
        int at;
        qint64 bytes;
        qint64 stored; // what the file holds after the count
    };
    // The first count after launch saves; then only a count more than 10 s after the last save.
    for (const Step step : {Step{0, 100, 100}, Step{5, 10, 100}, Step{10, 10, 100}, Step{11, 10, 130}}) {
        meter.add(step.bytes, kAccount, noon(step.at));
        EXPECT_EQ(stored(noon(step.at)), step.stored) << step.at;
    }
    meter.addDownload(5, kAccount, noon(12));
    EXPECT_TRUE(meter.dirty());

    // A transfer start waits for the next flush; a flush writes whatever is unsaved.
    meter.noteTransferStart(kAccount, noon(13));
    meter.flush(noon(14));
    EXPECT_FALSE(meter.dirty());
    QuotaMeter reread(store(), noon(15));
    EXPECT_EQ(reread.ledger().downloaded(kAccount, noon(15)), 5);
    EXPECT_EQ(reread.ledger().since(kAccount, noon(15)), noon(0)) << "the window began at the first minute";

    // A daily-limit report is written at once, even within 10 s of the last save.
    meter.add(7, kAccount, noon(16));
    meter.reportLimit(kAccount, noon(17));
    EXPECT_EQ(stored(noon(17)), 137);
    EXPECT_EQ(QuotaMeter(store(), noon(18)).ledger().limitReported(kAccount, noon(18)), noon(17));

    // A move of an account without counts writes nothing new; a real move is written at once.
    const QDateTime before = QFileInfo(file()).lastModified();
    meter.move(u"remote:none"_s, kAccount, noon(19));
    EXPECT_EQ(QFileInfo(file()).lastModified(), before);
    meter.move(kAccount, u"account:other@example.com"_s, noon(20));
    EXPECT_EQ(stored(noon(20)), 0);
    meter.clear(std::nullopt, noon(21));
    EXPECT_TRUE(QuotaMeter(store(), noon(22)).ledger().isEmpty());
    EXPECT_TRUE(journal.named(u"transfer.quota_save"_s).isEmpty());
}

TEST_F(Meter, AFlushOnACleanMeterWritesNothingAndALoadPrunes)
{
    {
        QuotaMeter meter(store(), noon());
        meter.add(100, kAccount, noon());
    }
    const QDateTime written = QFileInfo(file()).lastModified();
    // A day and two minutes later the minute has fallen out, but a clean meter writes nothing.
    const QDateTime later = noon(86'400 + 120);
    QuotaMeter meter(store(), later);
    EXPECT_TRUE(meter.ledger().isEmpty()) << "pruned at load";
    meter.flush(later);
    EXPECT_EQ(QFileInfo(file()).lastModified(), written);
    EXPECT_EQ(stored(noon()), 100);
}

TEST_F(Meter, AMemoryStoreIsSharedByTheMetersMadeOnIt)
{
    auto memory = std::make_shared<QuotaStore>();
    {
        QuotaMeter first(memory, noon());
        first.add(100, kAccount, noon());
        first.add(50, kAccount, noon(86'400 - 30));
        first.flush(noon(86'400 - 30));
    }
    QuotaMeter second(memory, noon(86'400 + 60));
    EXPECT_EQ(second.ledger().used(kAccount, noon(86'400 + 60)), 50) << "loaded and pruned";
    EXPECT_FALSE(QFile::exists(file()));
}

TEST_F(Meter, AGarbageFileIsSetAsideAndTheMeterStartsEmpty)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file()).path()));
    for (const QByteArray& garbage : {QByteArray("not a ledger"), QByteArray(R"({"buckets":[1,2]})")}) {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(garbage);
        f.close();
        QuotaMeter meter(store(), noon());
        EXPECT_TRUE(meter.ledger().isEmpty());
        EXPECT_FALSE(QFile::exists(file())) << "moved out of the way";
        meter.add(10, kAccount, noon());
        EXPECT_EQ(stored(noon()), 10);
        QFile::remove(file());
    }
    const QStringList aside =
        QDir(QFileInfo(file()).path()).entryList({u"quota.unreadable-*.json"_s}, QDir::Files, QDir::Name);
    ASSERT_EQ(aside.size(), 2) << "the second never overwrites the first";
    QList<QByteArray> kept;
    for (const QString& name : aside) {
        QFile f(QFileInfo(file()).path() + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        kept.append(f.readAll());
    }
    EXPECT_TRUE(kept.contains(QByteArray("not a ledger")));
}

TEST_F(Meter, AFailedSaveStaysDirtyWarnsAndTheNextFlushWrites)
{
    // A plain file where the folder should be: nothing can be written under it.
    const QString blocker = dir.filePath(u"Ferrow"_s);
    QFile block(blocker);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();

    QuotaMeter meter(store(), noon());
    meter.add(100, kAccount, noon());
    EXPECT_TRUE(meter.dirty());
    const auto warnings = journal.named(u"transfer.quota_save"_s);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(JournalCapture::keys(warnings[0]), (QStringList{u"ok"_s, u"err"_s}));
    EXPECT_FALSE(JournalCapture::field(warnings[0], u"ok"_s)->toBool());
    EXPECT_EQ(warnings[0].level, JournalLevel::warning);

    ASSERT_TRUE(QFile::remove(blocker));
    meter.flush(noon(1));
    EXPECT_FALSE(meter.dirty());
    EXPECT_EQ(stored(noon(1)), 100);
}

// A ledger that does not read, or one far larger than any ledger, is set aside with a journal line
// saying why and where it lies, and the meter says it starts again without its counts.
TEST_F(Meter, ADamagedOrOversizedLedgerSetAsideIsTold)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file()).path()));
    const struct {
        const char* what;
        std::function<void(QFile&)> fill;
        QString why;
    } rows[] = {
        {"torn", [](QFile& f) { f.write(R"({"buckets":[{"account":"a","st)"); }, u"Not JSON"_s},
        {"not a ledger", [](QFile& f) { f.write(R"({"buckets":[1,2]})"); }, u"Not a ledger"_s},
        {"oversized", [](QFile& f) { f.resize(StateFile::kMostBytes + 1); }, u"larger than any ledger"_s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        row.fill(f);
        f.close();
        const QuotaMeter meter(store(), noon());
        EXPECT_TRUE(meter.ledger().isEmpty());
        ASSERT_TRUE(meter.unread());
        ASSERT_TRUE(meter.unread()->aside);
        EXPECT_TRUE(QFile::exists(*meter.unread()->aside));
        EXPECT_FALSE(QFile::exists(file()));
        const QList<JournalEvent> told = journal.take(u"transfer.quota_unreadable"_s);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(FerrowTest::fieldOf(told.first(), u"err"_s).text().contains(row.why))
            << FerrowTest::fieldOf(told.first(), u"err"_s).text().toStdString();
        EXPECT_EQ(FerrowTest::fieldOf(told.first(), u"kept_as"_s).text(), *meter.unread()->aside);
        QFile::remove(*meter.unread()->aside);
    }
    // A whole ledger, or none, is nothing to tell.
    const QuotaMeter clean(store(), noon());
    EXPECT_FALSE(clean.unread());
    EXPECT_TRUE(journal.take(u"transfer.quota_unreadable"_s).isEmpty());
}
