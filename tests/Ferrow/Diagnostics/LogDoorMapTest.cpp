/*
 * Puts journal events, single words, flag values, addresses and command lines through LogDoorMap
 * and compares the results. The helpers below build an event, which LogDoorMap::fields maps with
 * the help of one fixed redactor that knows two remotes and a home folder. That step renames,
 * filters and orders the fields and turns their values into words, numbers or references.
 * LogDoorMap::parts, which spreads a field list over several records, is tested apart from it on
 * ready-made fields.
 */
#include "Ferrow/Diagnostics/LogDoorMap.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace Ferrow;
using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace {

using V = DoorField::Value;

// The expected values below rest on this data: gd has the kind drive and box the kind sftp, a
// remote not listed here counts as unknown, and paths under /home/tester count as home.
JournalRedactor redactor()
{
    return JournalRedactor({{u"gd"_s, u"drive"_s}, {u"box"_s, u"sftp"_s}},
                           {{u"box"_s, u"files.example.org:2222"_s}}, u"/home/tester"_s, u"/run/user/1000"_s,
                           "test-key");
}

// The time is fixed, so no result depends on when the test runs. Tests pass the area and name
// because the mapping treats some areas, such as sendlog and journal, in their own way.
JournalEvent event(JournalArea area, QString name, JournalFields fields,
                   JournalLevel level = JournalLevel::info)
{
    return JournalEvent{QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc()), level, area,
                        std::move(name), std::move(fields)};
}

JournalField field(const char16_t* key, JournalValue value)
{
    return {QString::fromUtf16(key), std::move(value)};
}

// Gives a copy of the first value under the key, or nullopt when the key is absent, so one
// comparison can check both that a field exists and what it holds.
std::optional<V> valueOf(const DoorFields& fields, std::string_view key)
{
    for (const DoorField& f : fields)
        if (f.key == key)
            return f.value;
    return std::nullopt;
}

// Keeps the order of the fields, which the order test relies on. The result holds views, not
// copies, so the text of the keys must outlive it.
std::vector<std::string_view> keysOf(const DoorFields& fields)
{
    std::vector<std::string_view> keys;
    for (const DoorField& f : fields)
        keys.push_back(f.key);
    return keys;
}

} // namespace

TEST(LogDoorMapTest, WordsTravelOnlyAsVocabularyNumbersVersionsOrShortHexIdentifiers)
{
    // A three-part version becomes one number, major times 1,000,000 plus minor times 1,000 plus
    // patch: 1.68.2 gives 1,000,000 + 68,000 + 2 = 1,068,002. A part of 1000 is refused, since
    // 1.1000.2 would give 2,000,002, the same as 2.0.2. Eight hex digits make a lower-case
    // reference, seven do not. The 19-digit number is refused although it would fit into 64 bits.
    const struct {
        const char16_t* text;
        V value;
    } rows[] = {
        {u"Drive", DoorField::Word{"drive"}},
        {u"1.68.2", DoorField::Int{1'068'002}},
        {u"v1.68.2", DoorField::Int{1'068'002}},
        {u"12", DoorField::Int{12}},
        {u"12.5", DoorField::Dec{12.5}},
        {u"1.2.3.4", DoorField::Word{"unlisted"}},
        {u"v12", DoorField::Word{"unlisted"}},
        {u"1.1000.2", DoorField::Word{"unlisted"}},
        {u"DEADBEEF", DoorField::Ref{"deadbeef"}},
        {u"deadbee", DoorField::Word{"unlisted"}},
        {u"my holiday photos", DoorField::Word{"unlisted"}},
        {u"1234567890123456789", DoorField::Word{"unlisted"}},
        {u"", DoorField::Word{"unlisted"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(LogDoorMap::word(QString::fromUtf16(row.text)), row.value)
            << QString::fromUtf16(row.text).toStdString();
}

TEST(LogDoorMapTest, FlagNumbersAndServerAddressesAreRead)
{
    // Fractions are rounded to the nearest whole number, with 2.5 going up to 3. A unit, a second
    // dot, an empty text or a number too big for 64 bits gives nullopt, not a partly read value.
    const struct {
        const char16_t* text;
        std::optional<std::int64_t> value;
    } numbers[] = {{u"8", 8},
                   {u"-3", -3},
                   {u"+4", 4},
                   {u"2.5", 3},
                   {u"2.4", 2},
                   {u"", std::nullopt},
                   {u"8M", std::nullopt},
                   {u"1.2.3", std::nullopt},
                   {u"99999999999999999999999", std::nullopt}};
    for (const auto& row : numbers)
        EXPECT_EQ(LogDoorMap::plainNumber(QStringView(row.text)), row.value)
            << QString::fromUtf16(row.text).toStdString();

    using HP = LogDoorMap::HostPort;
    // Brackets mark where an IPv6 host ends and are removed. Without them a text with several
    // colons, such as a:b:c, is taken as a host alone, because no colon clearly starts the port.
    // An empty or non-numeric port is dropped and the host still counts.
    const struct {
        const char16_t* text;
        HP split;
    } servers[] = {
        {u"[fe80::1]:2222", {u"fe80::1"_s, 2222}},
        {u"[fe80::1]", {u"fe80::1"_s, std::nullopt}},
        {u"files.example.org:22", {u"files.example.org"_s, 22}},
        {u"files.example.org:", {u"files.example.org"_s, std::nullopt}},
        {u"files.example.org:x", {u"files.example.org"_s, std::nullopt}},
        {u"a:b:c", {u"a:b:c"_s, std::nullopt}},
        {u"nas", {u"nas"_s, std::nullopt}},
    };
    for (const auto& row : servers)
        EXPECT_EQ(LogDoorMap::hostPort(QString::fromUtf16(row.text)), row.split)
            << QString::fromUtf16(row.text).toStdString();

    // Case does not matter here. A kind that is not reached through a server address, such as
    // drive, gives nullopt, just as a missing kind does.
    EXPECT_EQ(LogDoorMap::serverKind(u"SFTP"_s), "sftp");
    EXPECT_EQ(LogDoorMap::serverKind(u"drive"_s), std::nullopt);
    EXPECT_EQ(LogDoorMap::serverKind(std::nullopt), std::nullopt);
}

TEST(LogDoorMapTest, CommandLinesBecomeTheirVerbOptionCountAndTuningValues)
{
    // Three words count as options: --transfers, --drive-chunk-size=64M and -v. The 8 belongs to
    // --transfers and is not counted, and the two remotes leave no trace. A tuning value is read
    // from the next word or from after the equals sign, and the chunk size loses its M.
    const QStringList words{
        u"copy"_s, u"src:"_s, u"dst:"_s, u"--transfers"_s, u"8"_s, u"--drive-chunk-size=64M"_s, u"-v"_s};
    const DoorFields args = LogDoorMap::command(words, "args");
    EXPECT_EQ(args, (DoorFields{{"args_verb", DoorField::Word{"copy"}},
                                {"args_opts", DoorField::Int{3}},
                                {"args_transfers", DoorField::Int{8}},
                                {"args_chunk", DoorField::Int{64}}}));

    // An unknown verb keeps its field but travels as unlisted. The limit 10.6 is rounded to 11,
    // while --checkers=x is counted as an option and gives no field of its own, since x is not a
    // number.
    const DoorFields odd =
        LogDoorMap::command({u"frobnicate"_s, u"--bwlimit"_s, u"10.6"_s, u"--checkers=x"_s}, "cmd");
    EXPECT_EQ(odd, (DoorFields{{"cmd_verb", DoorField::Word{"unlisted"}},
                               {"cmd_opts", DoorField::Int{2}},
                               {"cmd_bwlimit", DoorField::Int{11}}}));
    // With no words there is no verb field, but the option count is still written as 0.
    EXPECT_EQ(LogDoorMap::command({}, "args"), (DoorFields{{"args_opts", DoorField::Int{0}}}));
    EXPECT_TRUE(LogDoorMap::command(words, "verb").empty()) << "a key without derived keys gives nothing";
}

// Paths never travel: only where they lie, how deep, their extension and odd characters; a remote's
// name only as a reference, with its kind beside it.
TEST(LogDoorMapTest, PathsAndRemotesTravelAsTheirShape)
{
    // The cases differ on purpose: a path under home, a path on a known remote, a path outside
    // home with odd characters, a remote the redactor does not know, and a list of remotes. The
    // journal key file comes out under the kit key item.
    const auto mapped = LogDoorMap::fields(
        event(JournalArea::transfer, u"start"_s,
              {field(u"file", JournalValue::location(u"/home/tester/Films/Holiday Cut.MOV"_s)),
               field(u"dst", JournalValue::location(u"gd:Backups/2024/cut.weird"_s)),
               field(u"src", JournalValue::location(u"/srv/data/ Café.pdf"_s)),
               field(u"remote", JournalValue::remote(u"nobody-knows"_s)),
               field(u"remotes", JournalValue::remotes({u"gd"_s, u"box"_s}))}),
        redactor());
    const DoorFields& f = mapped.fields;
    EXPECT_FALSE(valueOf(f, "item")) << "a path on this computer gives no field of its own";
    EXPECT_EQ(valueOf(f, "item_at"), V(DoorField::Word{"home"}));
    // Counted from the home folder and including the file itself: Films and Holiday Cut.MOV make
    // 2. On the remote, Backups, 2024 and cut.weird make 3.
    EXPECT_EQ(valueOf(f, "item_depth"), V(DoorField::Int{2}));
    EXPECT_EQ(valueOf(f, "item_ext"), V(DoorField::Word{"mov"}));
    // A space inside a name is not odd. In src below, the é and the space at the start of the file
    // name each set a bit, and the two are joined in one number.
    EXPECT_EQ(valueOf(f, "item_odd"), std::nullopt);
    EXPECT_EQ(valueOf(f, "dst"), V(DoorField::Ref{"gd"}));
    EXPECT_EQ(valueOf(f, "dst_kind"), V(DoorField::Word{"drive"}));
    EXPECT_EQ(valueOf(f, "dst_at"), V(DoorField::Word{"remote"}));
    EXPECT_EQ(valueOf(f, "dst_depth"), V(DoorField::Int{3}));
    EXPECT_EQ(valueOf(f, "dst_ext"), std::nullopt) << "no file type the journal knows";
    EXPECT_EQ(valueOf(f, "src_at"), V(DoorField::Word{"mac"}));
    EXPECT_EQ(valueOf(f, "src_odd"), V(DoorField::Int{JournalPlace::notASCII | JournalPlace::edgeSpace}));
    EXPECT_EQ(valueOf(f, "src_ext"), V(DoorField::Word{"pdf"}));
    EXPECT_EQ(valueOf(f, "remote"), V(DoorField::Ref{"nobody-knows"}));
    // A remote without a known kind gets the general word remote, so the kind field is present
    // either way.
    EXPECT_EQ(valueOf(f, "remote_kind"), V(DoorField::Word{"remote"}));
    // The list travels as its length alone.
    EXPECT_EQ(valueOf(f, "remotes"), V(DoorField::Int{2}));
    // The names also come back beside the fields, in the order the event mentions them and with
    // repeats: gd stands here once for dst and once for the list.
    EXPECT_EQ(mapped.remotes, (QStringList{u"gd"_s, u"nobody-knows"_s, u"gd"_s, u"box"_s}));
    // Goes over all fields, not just those of item, so a piece of the file name that slipped out
    // as a word under some other key would be found too.
    for (const DoorField& one : f) {
        if (const auto* word = std::get_if<DoorField::Word>(&one.value)) {
            EXPECT_EQ(word->text.find("holiday"), std::string_view::npos);
        }
    }
}

TEST(LogDoorMapTest, FieldsAreFilteredTypedOrderedAndKeptOncePerKey)
{
    const QUuid id = QUuid::fromString(u"{6f1d2c3b-4a59-4e8f-9a7b-0c1d2e3f4a5b}"_s);
    // Each input field tests a rule: secret_thing has no kit key and an infinite speed is no
    // usable number, so both vanish, while msg, total and value come out under other keys.
    const auto mapped = LogDoorMap::fields(
        event(JournalArea::transfer, u"end"_s,
              {field(u"ok", JournalValue::boolean(true)), field(u"state", JournalValue::word(u"done"_s)),
               field(u"secret_thing", JournalValue::integer(5)),
               field(u"speed", JournalValue::number(std::numeric_limits<double>::infinity())),
               field(u"secs", JournalValue::seconds(1.5)), field(u"id", JournalValue::id(id)),
               field(u"msg", JournalValue::message(u"couldn't connect: dial tcp: no such host"_s)),
               field(u"total", JournalValue::bytes(10)), field(u"value", JournalValue::integer(1)),
               field(u"now", JournalValue::integer(2))}),
        redactor());
    // The reference comes first, then words, then numbers, then the truth value. Within a group
    // the order of the event stays: secs, total and value become secs, of_bytes and now.
    EXPECT_EQ(keysOf(mapped.fields),
              (std::vector<std::string_view>{"id", "state", "cause", "secs", "of_bytes", "now", "ok"}));
    // The identifier is written in upper case and without the braces.
    EXPECT_EQ(valueOf(mapped.fields, "id"), V(DoorField::Ref{"6F1D2C3B-4A59-4E8F-9A7B-0C1D2E3F4A5B"}));
    // Both value and now lead to the kit key now, so the 1 from value is kept and the 2 is
    // dropped.
    EXPECT_EQ(valueOf(mapped.fields, "now"), V(DoorField::Int{1}))
        << "the first of two fields with one kit key stays";
    // The message itself does not travel. Its text is searched for a known failure, and that
    // failure's word is sent as cause.
    EXPECT_EQ(valueOf(mapped.fields, "cause"), V(DoorField::Word{"offline"}));

    // This message names a remote and a command to run. Only the word for the expired sign-in is
    // expected as cause.
    const auto expired = LogDoorMap::fields(
        event(JournalArea::transfer, u"problem"_s,
              {field(u"msg",
                     JournalValue::message(u"Failed to copy: couldn't fetch token - maybe it has expired? - "
                                           u"refresh with \"rclone config reconnect gd:\""_s))}),
        redactor());
    EXPECT_EQ(valueOf(expired.fields, "cause"), V(DoorField::Word{"sign_in_expired"}));
    // A cause the event states itself is kept, and the message adds neither a second cause nor its
    // own text.
    const auto own = LogDoorMap::fields(event(JournalArea::transfer, u"problem"_s,
                                              {field(u"cause", JournalValue::word(u"no_room"_s)),
                                               field(u"msg", JournalValue::message(u"anything at all"_s))}),
                                        redactor());
    EXPECT_EQ(own.fields, (DoorFields{{"cause", DoorField::Word{"no_room"}}}));
    // A message that matches no known failure still gives a cause, unknown, so the record shows
    // that there was a message.
    const auto plain = LogDoorMap::fields(
        event(JournalArea::ui, u"message"_s, {field(u"msg", JournalValue::message(u"hello"_s))}), redactor());
    EXPECT_EQ(plain.fields, (DoorFields{{"cause", DoorField::Word{"unknown"}}}));
}

TEST(LogDoorMapTest, LogIdentifiersStayOutOfSendlogEvents)
{
    // In the sendlog area the fields log, was and reason are dropped whatever they hold: button is
    // no identifier and goes as well. The same log field in an update event below becomes a
    // reference, so the rule hangs on the area.
    const auto sendlog = LogDoorMap::fields(event(JournalArea::sendlog, u"sent"_s,
                                                  {field(u"log", JournalValue::word(u"1a2b3c4d"_s)),
                                                   field(u"was", JournalValue::word(u"button"_s)),
                                                   field(u"reason", JournalValue::word(u"0badcafe"_s)),
                                                   field(u"state", JournalValue::word(u"sent"_s))}),
                                            redactor());
    EXPECT_EQ(sendlog.fields, (DoorFields{{"state", DoorField::Word{"sent"}}}));
    const auto other = LogDoorMap::fields(
        event(JournalArea::update, u"app"_s, {field(u"log", JournalValue::word(u"1a2b3c4d"_s))}), redactor());
    EXPECT_EQ(other.fields, (DoorFields{{"log", DoorField::Ref{"1a2b3c4d"}}}));
}

TEST(LogDoorMapTest, DroppedEventsNameTheirEntryByStepWord)
{
    // The entry is matched without regard to case and sent as its step's word, in which dots
    // become underscores. The second row also loses its area, as DoorWords::step does for that
    // step. An entry that names no step becomes unlisted.
    const struct {
        const char16_t* entry;
        std::string_view word;
    } rows[] = {{u"Transfer.Progress", "transfer_progress"},
                {u"remote.client_switch_copy_deleted", "client_switch_copy_deleted"},
                {u"transfer.nothing", "unlisted"}};
    for (const auto& row : rows) {
        const auto mapped =
            LogDoorMap::fields(event(JournalArea::journal, u"dropped"_s,
                                     {field(u"entry", JournalValue::word(QString::fromUtf16(row.entry)))}),
                               redactor());
        EXPECT_EQ(mapped.fields, (DoorFields{{"entry", DoorField::Word{row.word}}}));
    }
}

TEST(LogDoorMapTest, LongEventsAreCutIntoPartsThatRepeatTheIdAndLevel)
{
    const DoorField id{"id", DoorField::Ref{"ID"}};
    static const std::string_view keys[] = {"a01", "a02", "a03", "a04", "a05", "a06", "a07", "a08",
                                            "a09", "a10", "a11", "a12", "a13", "a14", "a15", "a16",
                                            "a17", "a18", "a19", "a20", "a21", "a22", "a23", "a24",
                                            "a25", "a26", "a27", "a28", "a29", "a30"};
    // Builds the id followed by n numbered fields. Their keys are views into the static array
    // above, so they stay valid after the lambda returns.
    const auto withOthers = [&](std::size_t n) {
        DoorFields fields{id};
        for (std::size_t i = 0; i < n; ++i)
            fields.push_back({keys[i], DoorField::Int{static_cast<std::int64_t>(i)}});
        return fields;
    };
    // A record holds at most 12 fields. Eleven others and the id just fit; a warning adds lvl, so
    // ten fit. Once cut, each part also spends a field on its number: 14 others go as 10 and 4,
    // giving 12 and 6 fields. An error repeats id, part and lvl, which leaves room for 9, so 30
    // others go as 9, 9, 9 and 3.
    const struct {
        std::size_t others;
        JournalLevel level;
        std::vector<std::size_t> sizes; // fields of each record
    } rows[] = {
        {11, JournalLevel::info, {12}},
        {10, JournalLevel::warning, {12}},
        {14, JournalLevel::info, {12, 6}},
        {30, JournalLevel::error, {12, 12, 12, 6}},
    };
    for (const auto& row : rows) {
        const auto records = LogDoorMap::parts(FerrowStep::transferEnd, withOthers(row.others), row.level);
        // Stops the test on a wrong count, since the loop below uses the same index for both
        // lists.
        ASSERT_EQ(records.size(), row.sizes.size()) << row.others;
        std::size_t seen = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const DoorRecord& r = records[i];
            EXPECT_EQ(r.step, FerrowStep::transferEnd);
            EXPECT_EQ(r.fields.size(), row.sizes[i]);
            EXPECT_EQ(r.fields.front(), id);
            // Part numbers start at 1 and stand right after the id. An event that fits into one
            // record gets none.
            if (records.size() > 1) {
                EXPECT_EQ(r.fields[1], (DoorField{"part", DoorField::Int{static_cast<std::int64_t>(i + 1)}}));
            }
            for (const DoorField& f : r.fields) {
                // The test's own keys all start with a, while id, part and lvl do not, so this
                // picks out the others. The counter runs on from one record to the next, which
                // shows up lost, repeated or swapped fields.
                if (f.key.front() == 'a') {
                    EXPECT_EQ(f.key, keys[seen++]) << "the others keep their order across parts";
                }
            }
            // However many parts an error is cut into, only the first carries the error identity,
            // so one event is one error.
            EXPECT_EQ(r.error.has_value(), row.level == JournalLevel::error && i == 0);
        }
        EXPECT_EQ(seen, row.others);
    }
    const auto warned = LogDoorMap::parts(FerrowStep::transferEnd, withOthers(1), JournalLevel::warning);
    EXPECT_EQ(warned.front().fields[1], (DoorField{"lvl", DoorField::Word{"warn"}}));
    // With no fields at all there is still one record, and without an id the level takes first
    // place.
    const auto bare = LogDoorMap::parts(FerrowStep::appLaunch, {}, JournalLevel::error);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare.front().fields, (DoorFields{{"lvl", DoorField::Word{"error"}}}));
    EXPECT_EQ(bare.front().error, DoorError(FerrowStep::appLaunch));
}
