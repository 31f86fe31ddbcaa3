// Speed records, their stored form, and the plan every job gets from a record, a pin, live tuning or
// the user's own option words.
#include "RcloneKit/Tuning/SpeedBook.h"
#include "RcloneKit/Tuning/FlagText.h"
#include "support/QStringPrinter.h"

#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace RcloneKit;
using namespace Qt::StringLiterals;
using TuneRules::GiB;
using TuneRules::MiB;
using Source = SpeedPlan::Source;

namespace {

// The text must be a valid JSON object. Qt turns anything else into an empty object without
// complaint, and that would then read as a record with no filesAtOnce.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The test date is what makes the file count usable for a plan: a record without it, and without
// the carried or learned flag, is passed over. The date is fixed and in UTC so that no result
// depends on the machine's clock or zone.
SpeedRecord tested(int files)
{
    SpeedRecord r{files};
    r.testedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());
    return r;
}

// The rate is in bytes per second. It is stored as that many bytes over exactly one second, so
// at(4, 12.5e6) is a step of 4 files at 100 Mbit/s. The error count starts at 0, which leaves the
// step clean until a test sets it.
StepResult at(int step, double rate)
{
    return {step, static_cast<qint64>(rate), 1.0, 0, false, false, std::nullopt};
}

} // namespace

TEST(SpeedRecord, TheStoredFormLeavesOutWhatIsAbsentAndCountsDatesFrom2001)
{
    // The values go in by position: files, streams, the two rates, test date, stop word, place,
    // then the carried, learned and reopen flags. A flag set to false is still written, unlike one
    // that is not set.
    SpeedRecord full{8,     4,    300, 120, std::nullopt, u"flat"_s, SpeedPlace{u"gd"_s, u"Tests"_s},
                     false, true, true};
    // 1 January 2001 plus 86,400.5 seconds.
    full.testedAt = QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), QTimeZone::utc());
    const QJsonObject written = full.toJson();
    EXPECT_EQ(written, json(R"({"filesAtOnce":8,"downloadStreams":4,"mbps":300,"streamMbps":120,
        "testedAt":86400.5,"stop":"flat","place":{"remote":"gd","path":"Tests"},
        "carried":false,"learned":true,"reopen":true})"));
    // The half second has to survive the trip through a JSON number, or this comparison fails.
    EXPECT_EQ(SpeedRecord::fromJson(written), full);

    SpeedRecord carried{6};
    carried.carried = true;
    // Comparing the compact text shows that absent fields leave no key at all, not even a null. Qt
    // writes object keys in sorted order, so carried comes before filesAtOnce.
    EXPECT_EQ(QJsonDocument(carried.toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"carried":true,"filesAtOnce":6})"));
}

TEST(SpeedRecord, ReadingKeepsWhatIsWellFormed)
{
    // An empty path is still a path, so this place is complete. Leaving the path key out is a
    // different case and rejects the record.
    SpeedRecord placed{4};
    placed.place = SpeedPlace{u"box"_s, u""_s};
    struct Row {
        const char* name;
        const char* text;
        std::optional<SpeedRecord> record;
    };
    // A missing or null field is simply absent, but a field that is present with the wrong type
    // rejects the whole record, even when filesAtOnce is good. The same goes for half a place, and
    // for a date number too large to become a date. Only filesAtOnce is required, and it has to be
    // a whole JSON number.
    const Row rows[] = {
        {"only files at once", R"({"filesAtOnce":4})", SpeedRecord{4}},
        {"nulls read as absent", R"({"filesAtOnce":4,"mbps":null,"testedAt":null,"place":null,"stop":null})",
         SpeedRecord{4}},
        {"unknown keys are ignored", R"({"filesAtOnce":4,"colour":"blue"})", SpeedRecord{4}},
        {"a place with both keys", R"({"filesAtOnce":4,"place":{"remote":"box","path":""}})", placed},
        {"no files at once", R"({"mbps":300})", std::nullopt},
        {"files at once as text", R"({"filesAtOnce":"4"})", std::nullopt},
        {"files at once not whole", R"({"filesAtOnce":4.5})", std::nullopt},
        {"a place without a path", R"({"filesAtOnce":4,"place":{"remote":"box"}})", std::nullopt},
        {"a place without a remote", R"({"filesAtOnce":4,"place":{"path":"x"}})", std::nullopt},
        {"a flag of the wrong type", R"({"filesAtOnce":4,"carried":"yes"})", std::nullopt},
        {"a date of the wrong type", R"({"filesAtOnce":4,"testedAt":"2026-01-01"})", std::nullopt},
        {"a date past any real year", R"({"filesAtOnce":4,"testedAt":1e300})", std::nullopt},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SpeedRecord::fromJson(json(r.text)), r.record) << r.name;

    // Of the three entries, remote:x has no filesAtOnce and remote:y is not an object, so
    // kind:drive alone is read.
    const SpeedRecords map =
        speedRecords(json(R"({"kind:drive":{"filesAtOnce":8},"remote:x":{"mbps":1},"remote:y":3})"));
    EXPECT_EQ(map, (SpeedRecords{{u"kind:drive"_s, SpeedRecord{8}}}))
        << "one unreadable record loses only itself";
    EXPECT_EQ(speedRecords(toJson(map)), map);
}

TEST(SpeedBook, KeysNameAKindOrOneRemote)
{
    // Drive and Dropbox remotes share one record per kind, with the kind in lower case, so the
    // name Work plays no part. For sftp, or when the type is unknown, the speed belongs to the
    // single remote and its name becomes the key.
    EXPECT_EQ(SpeedBook::key(u"Work"_s, u"drive"_s), u"kind:drive"_s);
    EXPECT_EQ(SpeedBook::key(u"Work"_s, u"Dropbox"_s), u"kind:dropbox"_s);
    EXPECT_EQ(SpeedBook::key(u"Work"_s, u"sftp"_s), u"remote:Work"_s);
    EXPECT_EQ(SpeedBook::key(u"Work"_s, std::nullopt), u"remote:Work"_s);
}

TEST(SpeedBook, PlansTakeAPinThenLiveThenARecordThenTheStart)
{
    // This record has no test date and is neither carried nor learned, so its 12 files must not
    // reach a plan. Its 4 download streams still do.
    SpeedRecord placedOnly{12};
    placedOnly.place = SpeedPlace{u"gd"_s, u"x"_s};
    placedOnly.downloadStreams = 4;
    SpeedRecord carried{6};
    carried.carried = true;
    // The test date is set here as well as the learned flag, and the plan's source comes out as
    // test.
    SpeedRecord learned = tested(8);
    learned.learned = true;
    struct Row {
        const char* name;
        QString type;
        SpeedRecords records;
        QMap<QString, int> pins;
        int jobs;
        qint64 budget;
        std::optional<int> live;
        SpeedPlan plan;
        SpeedPlan::Notes notes;
    };
    // Jobs times files times chunk has to fit in the budget. Eight jobs of 4 files at 64 MiB need
    // 2048 MiB, so in 1 GiB the chunk is halved to 32, which needs exactly 1024. Two jobs need 512
    // MiB and keep 64. Pins are held within the backend's range: for sftp 64 becomes 8 and 0
    // becomes 1, with the wanted number kept in the notes. Only drive rows carry a chunk here.
    const Row rows[] = {
        {"drive, nothing known",
         u"drive"_s,
         {},
         {},
         2,
         GiB,
         std::nullopt,
         {4, 64, std::nullopt, Source::rule},
         {}},
        {"drive, 8 jobs of 4 files in 1 GiB",
         u"drive"_s,
         {},
         {},
         8,
         GiB,
         std::nullopt,
         {4, 32, std::nullopt, Source::rule},
         {std::nullopt, std::nullopt, 64, SpeedWhy::memory}},
        {"sftp pin above the top",
         u"sftp"_s,
         {},
         {{u"r"_s, 64}},
         2,
         GiB,
         std::nullopt,
         {8, std::nullopt, std::nullopt, Source::pin},
         {64, SpeedWhy::top, std::nullopt, std::nullopt}},
        {"a pin of 0",
         u"sftp"_s,
         {},
         {{u"r"_s, 0}},
         2,
         GiB,
         std::nullopt,
         {1, std::nullopt, std::nullopt, Source::pin},
         {0, SpeedWhy::other, std::nullopt, std::nullopt}},
        {"a pin wins over live",
         u"s3"_s,
         {},
         {{u"r"_s, 2}},
         2,
         GiB,
         16,
         {2, std::nullopt, std::nullopt, Source::pin},
         {}},
        {"live wins over a record",
         u"s3"_s,
         {{u"remote:r"_s, tested(8)}},
         {},
         2,
         GiB,
         16,
         {16, std::nullopt, std::nullopt, Source::live},
         {}},
        {"a record with only a place is ignored but its streams count",
         u"drive"_s,
         {{u"kind:drive"_s, placedOnly}},
         {},
         2,
         GiB,
         std::nullopt,
         {4, 64, 4, Source::rule},
         {}},
        {"a carried record",
         u"s3"_s,
         {{u"remote:r"_s, carried}},
         {},
         2,
         GiB,
         std::nullopt,
         {6, std::nullopt, std::nullopt, Source::carried},
         {}},
        {"a learned record counts as tested",
         u"dropbox"_s,
         {{u"kind:dropbox"_s, learned}},
         {},
         2,
         GiB,
         std::nullopt,
         {8, std::nullopt, std::nullopt, Source::test},
         {}},
        {"another remote's record is not this one's",
         u"sftp"_s,
         {{u"remote:other"_s, tested(2)}},
         {},
         2,
         GiB,
         std::nullopt,
         {4, std::nullopt, std::nullopt, Source::rule},
         {}},
    };
    for (const Row& r : rows) {
        // Pins are looked up by the bare remote name r, while records are looked up by the key
        // made from name and type, which is why the rows write remote:r or kind:drive.
        const SpeedPlan plan = SpeedBook::plan(u"r"_s, r.type, r.records, r.pins, r.jobs, r.budget, r.live);
        // A chunk of -1 in the failure text means the plan has none.
        EXPECT_EQ(plan, r.plan) << r.name << ": " << plan.filesAtOnce << " files, chunk "
                                << plan.chunkMiB.value_or(-1);
        // Plan equality ignores the notes, so they need a check of their own. Without it a wrong
        // reason would pass.
        EXPECT_EQ(plan.notes, r.notes) << r.name;
    }
}

TEST(SpeedBook, TheUsersOwnWordsOverrideThePlan)
{
    // Both plans start with a 64 MiB chunk. The 16-file one is there so that a large typed chunk
    // has files to take away.
    const SpeedPlan drive4{4, 64, std::nullopt, Source::rule};
    const SpeedPlan drive16{16, 64, std::nullopt, Source::test};
    using Notes = SpeedPlan::Notes;
    struct Row {
        const char* name;
        SpeedPlan plan;
        QStringList words;
        SpeedJob job;
        TuneBackend backend;
        int jobs;
        qint64 budget;
        SpeedPlan typed;
        Notes notes;
    };
    // What the user typed stands, and the other number gives way to fit the budget. Twelve files
    // in 2 jobs within 256 MiB leave room for a chunk of 8, using 192 MiB, where 16 would need
    // 384. A typed chunk of 256 MiB in 4 GiB leaves 8 files for each of 2 jobs, exactly 4096 MiB.
    // Words that give no usable number return the plan with its source unchanged, while typing the
    // number already in use still turns the source to typed, but without a note.
    const Row rows[] = {
        {"transfers on a drive upload cut the chunk",
         drive4,
         {u"--transfers"_s, u"12"_s},
         SpeedJob::upload,
         TuneBackend::drive,
         2,
         256 * MiB,
         {12, 8, std::nullopt, Source::typed},
         {4, SpeedWhy::typed, 64, SpeedWhy::memory}},
        {"a chunk size cuts the files",
         drive16,
         {u"--drive-chunk-size=256M"_s},
         SpeedJob::upload,
         TuneBackend::drive,
         2,
         4 * GiB,
         {8, 256, std::nullopt, Source::typed},
         {16, SpeedWhy::memory, 64, SpeedWhy::typed}},
        {"transfers 0",
         drive4,
         {u"--transfers"_s, u"0"_s},
         SpeedJob::upload,
         TuneBackend::drive,
         2,
         GiB,
         drive4,
         {}},
        {"transfers abc",
         drive4,
         {u"--transfers"_s, u"abc"_s},
         SpeedJob::upload,
         TuneBackend::drive,
         2,
         GiB,
         drive4,
         {}},
        {"transfers as the last word",
         drive4,
         {u"-v"_s, u"--transfers"_s},
         SpeedJob::upload,
         TuneBackend::drive,
         2,
         GiB,
         drive4,
         {}},
        {"the last value wins",
         drive4,
         {u"--transfers=2"_s, u"--transfers"_s, u"6"_s},
         SpeedJob::download,
         TuneBackend::drive,
         2,
         GiB,
         {6, 64, std::nullopt, Source::typed},
         {4, SpeedWhy::typed, {}, {}}},
        {"a download keeps its chunk",
         drive4,
         {u"--drive-chunk-size"_s, u"8M"_s},
         SpeedJob::download,
         TuneBackend::drive,
         2,
         GiB,
         drive4,
         {}},
        {"a deletion is left alone",
         drive4,
         {u"--transfers"_s, u"9"_s},
         SpeedJob::deletion,
         TuneBackend::drive,
         2,
         GiB,
         drive4,
         {}},
        {"the same number is no change",
         drive4,
         {u"--transfers"_s, u"4"_s},
         SpeedJob::upload,
         TuneBackend::drive,
         2,
         GiB,
         {4, 64, std::nullopt, Source::typed},
         {}},
        {"dropbox chunk on a plan without one",
         {4, std::nullopt, std::nullopt, Source::rule},
         {u"--dropbox-chunk-size"_s, u"48M"_s},
         SpeedJob::upload,
         TuneBackend::dropbox,
         2,
         GiB,
         {4, 48, std::nullopt, Source::typed},
         {}},
        {"an unreadable chunk size is no chunk size",
         drive4,
         {u"--drive-chunk-size"_s, u"big"_s},
         SpeedJob::upload,
         TuneBackend::drive,
         2,
         GiB,
         drive4,
         {}},
    };
    for (const Row& r : rows) {
        // The job decides which words count: a chunk size matters to an upload but not to a
        // download, and a deletion ignores both kinds of word.
        const SpeedPlan typed = r.plan.typed(r.words, r.job, r.backend, r.jobs, r.budget);
        EXPECT_EQ(typed, r.typed) << r.name << ": " << typed.filesAtOnce << " files, chunk "
                                  << typed.chunkMiB.value_or(-1);
        EXPECT_EQ(typed.notes, r.notes) << r.name;
    }
}

TEST(SpeedBook, APlanBecomesFlagsAndSettings)
{
    // All three numbers are set, so each call below shows which of them a job and backend use. The
    // file count appears in none of the flag lists.
    const SpeedPlan plan{6, 16, 4, Source::test};
    EXPECT_EQ(plan.flags(SpeedJob::upload, TuneBackend::dropbox),
              (QStringList{u"--dropbox-chunk-size"_s, u"16M"_s}));
    EXPECT_EQ(plan.flags(SpeedJob::upload, TuneBackend::drive),
              (QStringList{u"--drive-chunk-size"_s, u"16M"_s}));
    // The plan has a chunk, but sftp gets no chunk flag for it.
    EXPECT_EQ(plan.flags(SpeedJob::upload, TuneBackend::sftp), QStringList());
    // A download takes the stream count and leaves the chunk out, the reverse of an upload.
    EXPECT_EQ(plan.flags(SpeedJob::download, TuneBackend::drive),
              (QStringList{u"--multi-thread-streams"_s, u"4"_s}));
    EXPECT_EQ(plan.flags(SpeedJob::deletion, TuneBackend::drive), QStringList());
    RcloneSettings base;
    base.transfers = 4;
    base.uploadFlags = {u"--fast-list"_s};
    // The file count travels as the transfers setting, 4 becoming 6. The plan's own flags go to
    // speedFlags, so the user's upload flags stay as they were.
    const RcloneSettings applied = plan.applied(base, SpeedJob::upload, TuneBackend::drive);
    EXPECT_EQ(applied.transfers, 6);
    EXPECT_EQ(applied.speedFlags, (QStringList{u"--drive-chunk-size"_s, u"16M"_s}));
    EXPECT_EQ(applied.uploadFlags, base.uploadFlags);
}

TEST(FlagText, ValuesAndSizesReadAsRcloneReadsThem)
{
    EXPECT_EQ(FlagText::value(u"--transfers"_s, {u"--transfers"_s, u"--fast-list"_s}), u""_s);
    // Both spellings are read, with an equals sign or as two words, and the later one wins
    // whichever way it is written.
    EXPECT_EQ(FlagText::value(u"--transfers"_s, {u"--transfers=8"_s, u"--transfers"_s, u"3"_s}), u"3"_s);
    // The name has to match in full. A longer flag that merely begins with it is another flag, and
    // nullopt says that the flag was not found.
    EXPECT_EQ(FlagText::value(u"--transfers"_s, {u"--transfers-x=8"_s, u"--checkers"_s, u"3"_s}),
              std::nullopt);
    // A flag followed by another flag has the empty value, and the other flag still counts.
    EXPECT_EQ(FlagText::value(u"--transfers"_s, {u"--transfers"_s, u"--transfers=9"_s}), u"9"_s);

    // Results are in MiB. A bare number counts KiB, so 8192 gives 8, while the suffix b counts
    // bytes, so 2097152b gives 2. Half a MiB, 512k, comes out as 1 and not 0. Zero, negative,
    // infinite and unreadable sizes give nullopt, which callers can treat as no size given.
    const std::pair<const char*, std::optional<qint64>> sizes[] = {
        {"64M", 64},  {"64MiB", 64}, {" \t64m ", 64}, {"64Mi", 64},    {"8192", 8},
        {"1G", 1024}, {"512k", 1},   {"1.5G", 1536},  {"1T", 1 << 20}, {"2097152b", 2},
        {"0", {}},    {"-5M", {}},   {"5x", {}},      {"", {}},        {"M", {}},
        {"inf", {}},  {"nanM", {}},  {"1,5G", {}},    {"1e400G", {}},
    };
    for (const auto& [text, mib] : sizes)
        EXPECT_EQ(FlagText::mebibytes(QString::fromLatin1(text)), mib) << text;
}

TEST(FlagText, NumbersReadTheSameInEveryRegion)
{
    // The default locale belongs to the whole process, so it is saved here and put back before the
    // test ends. Otherwise later tests would run with German number rules.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FlagText::mebibytes(u"1.5G"_s), 1536);
    EXPECT_EQ(FlagText::mebibytes(u"1,5G"_s), std::nullopt);
    // In German the dot groups thousands, so a reader that followed the locale would take this as
    // 1000.
    EXPECT_EQ(FlagText::integer(u"1.000"_s), std::nullopt);
    QLocale::setDefault(before);
    EXPECT_EQ(FlagText::integer(u"12"_s), 12);
    EXPECT_EQ(FlagText::integer(u"+12"_s), 12);
    EXPECT_EQ(FlagText::integer(u"12 "_s), std::nullopt);
}

TEST(SpeedBook, ATestPassEarnsARecord)
{
    const QDateTime now(QDate(2026, 12, 19), QTime(20, 0), QTimeZone::utc());
    // Builds the outcome of a pass by hand: why it stopped, the steps with several files, and the
    // single-file runs. The budget is the same 1 GiB throughout, so the rows differ only in what
    // was measured.
    const auto outcome = [](TuneBackend backend, std::optional<StopReason> reason, QList<StepResult> steps,
                            QList<StepResult> singles = {}) {
        TuneOutcome o(backend, GiB);
        o.stopReason = reason;
        o.steps = std::move(steps);
        o.singles = std::move(singles);
        return o;
    };
    // One error makes the step unclean, so its rate cannot earn a record.
    StepResult erred = at(4, 100);
    erred.errors = 1;
    const double fast = 150e6 / 8; // 150 Mbps
    struct Row {
        const char* name;
        TuneOutcome outcome;
        std::optional<SpeedRecord> old;
        std::optional<int> files;
    };
    // Errors, a cut and a missing reason earn nothing, even with a good step. A slow or budget
    // stop with no steps needs a single-file run and then gives drive's 4 files. When the budget
    // ends at 8 files, a tested 16 stays, since 16 was never measured. Once 16 has been measured
    // and is no faster than 4, the record drops to 4. An old record without a test date does not
    // hold the number up, so 8 wins. The sftp row is fastest at 2 files but is raised to 4.
    const Row rows[] = {
        {"errors", outcome(TuneBackend::drive, StopReason::errors, {at(4, fast)}), {}, std::nullopt},
        {"cut", outcome(TuneBackend::drive, StopReason::cut, {at(4, fast)}), {}, std::nullopt},
        {"no reason", outcome(TuneBackend::drive, std::nullopt, {at(4, fast)}), {}, std::nullopt},
        {"flat without a clean step",
         outcome(TuneBackend::drive, StopReason::flat, {erred}),
         {},
         std::nullopt},
        {"slow without a single", outcome(TuneBackend::drive, StopReason::slow, {}), {}, std::nullopt},
        {"slow with a single", outcome(TuneBackend::drive, StopReason::slow, {}, {at(1, 50e6 / 8)}), {}, 4},
        {"budget before any step", outcome(TuneBackend::drive, StopReason::budget, {}, {at(1, fast)}), {}, 4},
        {"budget with only unclean steps",
         outcome(TuneBackend::drive, StopReason::budget, {erred}),
         {},
         std::nullopt},
        {"budget below the value in use keeps it",
         outcome(TuneBackend::drive, StopReason::budget, {at(4, fast), at(8, 2 * fast)}), tested(16), 16},
        {"budget past the value in use may lower it",
         outcome(TuneBackend::drive, StopReason::budget, {at(4, fast), at(8, fast), at(16, fast)}),
         tested(16), 4},
        {"a placed record is not kept",
         outcome(TuneBackend::drive, StopReason::budget, {at(4, fast), at(8, 2 * fast)}), SpeedRecord{16}, 8},
        {"sftp top",
         outcome(TuneBackend::sftp, StopReason::topOfLadder, {at(1, fast), at(2, 2 * fast)}),
         {},
         4},
    };
    for (const Row& r : rows) {
        const std::optional<SpeedRecord> got = SpeedBook::record(r.outcome, std::nullopt, now, r.old);
        // Only the file count is compared here, with nullopt for no record. The other fields are
        // checked on one full outcome below.
        EXPECT_EQ(got ? std::optional<int>(got->filesAtOnce) : std::nullopt, r.files) << r.name;
    }

    // Eight files reach 100.8 Mbit/s against 100 for four. That gain is too small to count, so the
    // record keeps 4 files and the rate measured there. The single file at 6.25e6 bytes per second
    // becomes a streamMbps of 50.
    TuneOutcome full =
        outcome(TuneBackend::drive, StopReason::flat, {at(4, 12.5e6), at(8, 12.6e6)}, {at(1, 6.25e6)});
    // Four streams moved twice the bytes of one in the same second, so downloadStreams becomes 4.
    full.streams = {{1, 100, 1, 0}, {4, 200, 1, 0}};
    const SpeedPlace place{u"gd"_s, u"Speed"_s};
    // The three flags are left unset, not false, and the comparison tells the two apart.
    SpeedRecord expected{4, 4, 100, 50, now, u"flat"_s, place, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(SpeedBook::record(full, place, now, std::nullopt), expected);
}

TEST(SpeedBook, CarriedRecordsAndRememberedPlaces)
{
    // Two of the four remotes are drives, so they have to come out as one record under the shared
    // kind key.
    const QMap<QString, QString> types{
        {u"a"_s, u"drive"_s}, {u"b"_s, u"drive"_s}, {u"s"_s, u"sftp"_s}, {u"x"_s, u"s3"_s}};
    const SpeedRecords carried = SpeedBook::carried(64, types);
    // The keys are compared in sorted order, not in the order of the remotes.
    EXPECT_EQ(carried.keys(), (QStringList{u"kind:drive"_s, u"remote:s"_s, u"remote:x"_s}));
    // The old count of 64 is brought down to each backend's top: 16 for drive, 8 for sftp and 32
    // for s3.
    EXPECT_EQ(carried.value(u"kind:drive"_s).filesAtOnce, 16);
    EXPECT_EQ(carried.value(u"remote:s"_s).filesAtOnce, 8);
    EXPECT_EQ(carried.value(u"remote:x"_s).filesAtOnce, 32);
    EXPECT_EQ(carried.value(u"remote:x"_s).toJson(), json(R"({"filesAtOnce":32,"carried":true})"));
    EXPECT_EQ(SpeedBook::carried(1, types).value(u"remote:s"_s).filesAtOnce, 4) << "sftp's floor";
    // There is no such floor for s3, so a count of 1 passes through unchanged.
    EXPECT_EQ(SpeedBook::carried(1, types).value(u"remote:x"_s).filesAtOnce, 1);

    const SpeedPlace place{u"gd"_s, u"Film"_s};
    // With no record to add to, one is made with drive's starting 4 files. It has no test date, so
    // plans go on treating its file count as not measured.
    const SpeedRecords once = SpeedBook::remembering(place, u"drive"_s, {});
    SpeedRecord made{4};
    made.place = place;
    EXPECT_EQ(once, (SpeedRecords{{u"kind:drive"_s, made}}));
    // Remembering the same place again must change nothing.
    EXPECT_EQ(SpeedBook::remembering(place, u"drive"_s, once), once);
    // Only the place is replaced. Losing the test date here would make plans ignore the 8 files,
    // which is why isTested is checked as well.
    const SpeedRecords moved =
        SpeedBook::remembering(SpeedPlace{u"gd2"_s, u"Film"_s}, u"drive"_s, {{u"kind:drive"_s, tested(8)}});
    EXPECT_EQ(moved.value(u"kind:drive"_s).filesAtOnce, 8) << "the rest of the record stays";
    EXPECT_EQ(moved.value(u"kind:drive"_s).place, (SpeedPlace{u"gd2"_s, u"Film"_s}));
    EXPECT_TRUE(moved.value(u"kind:drive"_s).isTested());
}
