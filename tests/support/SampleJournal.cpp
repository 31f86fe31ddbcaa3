/*
 * Writes a journal of three runs through the Journal facade, then rewrites its files so that times
 * and process numbers no longer depend on when and where the test ran. facts(), cmd() and end()
 * build the fields of entries; writeSampleJournal() installs a writer, records the runs in order,
 * flushes, uninstalls and hands the folder to settle(). The entries, their order and their numbers
 * are test data, so a change to them can change what the tests compare.
 */
#include "support/SampleJournal.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalFiles.h"
#include "RcloneKit/Journal/JournalWriter.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace FerrowTest::SampleJournal {

QString stampAt(qint64 ms)
{
    // The time is formatted in UTC, so the offset can be fixed text: kBaseMs gives
    // "2026-12-16T08:00:00.000+00:00".
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s) + u"+00:00"_s;
}

void settle(const QString& folder)
{
    qint64 at = kBaseMs;
    int run = 0;
    // Slots go from 5 down to 0, the highest taken as the oldest, so that time and run number keep
    // rising across the files.
    for (int slot = 5; slot >= 0; --slot) {
        QFile file(folder + u'/' + JournalFiles::slotName(slot));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A final line feed leaves an empty last piece; it is skipped below but stays in the list,
        // so join() puts the line feed back.
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        file.close();
        for (QString& l : lines) {
            if (l.isEmpty())
                continue;
            // Counted before the number is used, so a launch line already carries its own run's
            // number: 4101 for the first, 4102 for the second.
            if (l.contains(u" app.launch "_s))
                ++run;
            // Everything before the "]" is replaced and the rest kept. The first line is stamped
            // 08:00:00.000, the next 08:00:07.000, and the count runs on into the next file.
            const qsizetype close = l.indexOf(u"] "_s);
            l = stampAt(at) + u" ["_s + QString::number(4100 + run) + l.mid(close);
            at += 7000;
        }
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join(u'\n').toUtf8());
    }
}

JournalFields facts(const QString& app)
{
    // Fixed values instead of the real machine's, so the entry is the same wherever the tests run;
    // only the app version varies.
    return {{u"app"_s, JournalValue::word(app)},
            {u"macos"_s, JournalValue::message(u"Debian GNU/Linux 12 (bookworm) 6.1.0-28-amd64"_s)},
            {u"arch"_s, JournalValue::word(u"x86_64"_s)},
            {u"rosetta"_s, JournalValue::boolean(false)},
            {u"model"_s, JournalValue::message(u"ThinkPad X1 Carbon Gen 11"_s)},
            {u"cores"_s, JournalValue::integer(8)},
            {u"memory_gb"_s, JournalValue::integer(32)},
            {u"locale"_s, JournalValue::word(u"en_GB"_s)},
            {u"uptime_h"_s, JournalValue::integer(51)},
            {u"low_power"_s, JournalValue::boolean(false)},
            {u"thermal"_s, JournalValue::word(u"unknown"_s)}};
}

JournalFields cmd(const QString& verb, bool ok, int status, const QString& cause, qint64 ms)
{
    JournalFields f{{u"ok"_s, JournalValue::boolean(ok)},
                    {u"verb"_s, JournalValue::word(verb)},
                    {u"status"_s, JournalValue::integer(status)}};
    // An empty cause leaves the field out altogether instead of writing an empty one.
    if (!cause.isEmpty())
        f.append({u"cause"_s, JournalValue::word(cause)});
    f.append({u"ms"_s, JournalValue::integer(ms)});
    return f;
}

JournalFields end(const QString& state, qint64 again, qint64 files, qint64 resends, qint64 landed,
                  qint64 sent, qint64 lost, bool capped)
{
    // The calls below keep landed plus lost equal to bytes: 1,500,000 + 1,000,000 = 2,500,000 for
    // the failed transfer.
    return {{u"state"_s, JournalValue::word(state)},        {u"kind"_s, JournalValue::word(u"upload"_s)},
            {u"again"_s, JournalValue::integer(again)},     {u"landed_files"_s, JournalValue::integer(files)},
            {u"resends"_s, JournalValue::integer(resends)}, {u"landed"_s, JournalValue::bytes(landed)},
            {u"bytes"_s, JournalValue::bytes(sent)},        {u"lost"_s, JournalValue::bytes(lost)},
            {u"capped"_s, JournalValue::boolean(capped)}};
}

void writeSampleJournal(const QString& folder)
{
    JournalWriter::Limits limits;
    limits.fileBytes = 1'000;
    limits.burst = 3;
    Journal::install(std::make_shared<JournalWriter>(folder, limits, false, u"/home/jane"_s, QString()));
    using A = JournalArea;
    const auto word = JournalValue::word;
    const auto integer = JournalValue::integer;

    Journal::beginRun(u"a1b2c3d4"_s, facts(u"1.4.1"_s));
    Journal::info(A::setting, u"changed"_s, {{u"key"_s, word(u"detailedLog"_s)}, {u"value"_s, word(u"0"_s)}});
    Journal::info(A::rclone, u"cmd"_s, cmd(u"listremotes"_s, true, 0, {}, 120));
    Journal::error(A::rclone, u"cmd"_s, cmd(u"lsjson"_s, false, 3, u"notFound"_s, 1400));
    Journal::info(A::transfer, u"start"_s, {{u"kind"_s, word(u"upload"_s)}});
    // Six entries of one name in a row, twice the burst of 3 set above.
    for (int i = 0; i < 6; ++i)
        Journal::info(A::transfer, u"progress"_s, {{u"n"_s, integer(i)}});
    Journal::info(A::transfer, u"end"_s, end(u"done"_s, 0, 12, 0, 4'200'000, 4'200'000, 0, false));
    Journal::info(A::system, u"sleep"_s);
    Journal::info(A::system, u"network"_s, {{u"status"_s, word(u"unsatisfied"_s)}});
    Journal::info(A::system, u"network"_s, {{u"status"_s, word(u"satisfied"_s)}});
    Journal::warning(A::system, u"main_stalling"_s, {{u"ms"_s, integer(2100)}});
    Journal::warning(A::system, u"main_stalled"_s, {{u"ms"_s, integer(3200)}});
    Journal::info(A::upload, u"state"_s, {{u"to"_s, word(u"uploading"_s)}, {u"pass"_s, integer(1)}});
    Journal::info(A::upload, u"state"_s, {{u"to"_s, word(u"finished"_s)}});
    // This main_stalling has no main_stalled after it, yet the run still reaches its quit, unlike
    // the one that closes the second run.
    Journal::warning(A::system, u"main_stalling"_s, {{u"ms"_s, integer(2000)}});
    Journal::endRun(u"quit"_s);

    Journal::beginRun(u"e5f6a7b8"_s, facts(u"1.4.2"_s));
    Journal::info(A::transfer, u"start"_s, {{u"kind"_s, word(u"upload"_s)}});
    for (int i = 0; i < 3; ++i)
        Journal::debug(A::transfer, u"file"_s, {{u"n"_s, integer(i)}});
    // Three resends, two for one reason and one for another, match the count of 3 in the end entry
    // that follows.
    Journal::info(A::transfer, u"resend"_s, {{u"why"_s, JournalValue::message(u"checksum differs"_s)}});
    Journal::info(A::transfer, u"resend"_s, {{u"why"_s, JournalValue::message(u"checksum differs"_s)}});
    Journal::info(A::transfer, u"resend"_s, {{u"why"_s, JournalValue::message(u"timeout"_s)}});
    Journal::warning(A::transfer, u"end"_s,
                     end(u"failed"_s, 2, 10, 3, 1'500'000, 2'500'000, 1'000'000, true));
    Journal::error(A::rclone, u"cmd"_s, cmd(u"copy"_s, false, 7, u"fatal"_s, 65'000));
    Journal::error(A::rclone, u"cmd"_s, cmd(u"copy"_s, false, 7, u"fatal"_s, 800));
    // The second run stops here with no endRun(), its last entry a stall: this is what makes it
    // the crash with a frozen window.
    Journal::warning(A::system, u"main_stalling"_s, {{u"ms"_s, integer(2500)}});

    Journal::beginRun(u"c9d0e1f2"_s, facts(u"1.4.2"_s));
    Journal::info(A::setting, u"changed"_s, {{u"key"_s, word(u"jobsAtOnce"_s)}, {u"value"_s, word(u"4"_s)}});
    Journal::info(A::system, u"main_stalled"_s,
                  {{u"ms"_s, integer(900)}, {u"idle"_s, JournalValue::boolean(true)}});
    Journal::info(A::upload, u"state"_s, {{u"to"_s, word(u"failed"_s)}});
    Journal::info(A::transfer, u"end"_s, end(u"stopped"_s, 0, 3, 1, 900'000, 1'000'000, 100'000, false));
    Journal::warning(A::account, u"detect"_s,
                     {{u"note"_s, JournalValue::message(u"the account service did not answer in time"_s)}});
    Journal::info(A::rclone, u"cmd"_s, cmd(u"copy"_s, true, 0, {}, 2500));
    // settle() rewrites the files in place, so the entries must be written and the writer removed
    // first. No endRun() comes before this, which leaves the third run as still going.
    Journal::flush();
    Journal::uninstall();
    settle(folder);
}

} // namespace FerrowTest::SampleJournal
