// Steps, errors, crash reports and drop records: what the application hands the recorder, admitted
// only within the grammar and the session's caps; whatever is refused or lost is counted by reason.

#include "VeyLogKit/Frames.h"
#include "VeyLogKit/Grammar.h"
#include "VeyLogKit/Hash.h"
#include "VeyLogKit/IPSReport.h"
#include "VeyLogKit/JSONWriter.h"
#include "VeyLogKit/Recorder.h"

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VeyLogKit {

namespace {

constexpr std::int64_t kExactLimit = 9'007'199'254'740'991; // 2^53 - 1
constexpr std::size_t kMostFields = 12;
constexpr std::int64_t kErrorCap = 200;
constexpr std::int64_t kPerSignatureCap = 20;
// Room beyond kErrorCap for unhandled errors with new signatures, so a session that used up its
// 200 on handled errors can still report them: 220 at the very most.
constexpr std::int64_t kUnhandledAllowance = 20;
constexpr std::size_t kSeenKept = 200;

// A frame whose image fails the grammar, or whose offset is above the exact limit, is written as
// "?" rather than left out, so the other frames keep their place in the stack.
std::string errorFrame(const Frame& frame)
{
    if (frame.image && Grammar::isImage(*frame.image) &&
        frame.offset <= static_cast<std::uint64_t>(kExactLimit))
        return R"({"m":)" + JSONWriter::quote(*frame.image) + R"(,"o":)" + std::to_string(frame.offset) + '}';
    return R"({"m":"?"})";
}

} // namespace

// Writes all fields or returns false at the first one refused. By then part of the object is
// already in the writer, so on false the caller must throw the text away.
bool Recorder::writeFields(JSONSpan& writer, std::span<const LogField> fields, bool serverStep) const
{
    if (fields.size() > kMostFields)
        return false;
    writer.raw('{');
    writer.first = true;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const LogField& field = fields[i];
        if (!Grammar::isKey(field.key))
            return false;
        // Duplicate keys refuse the whole object. Comparing each key with those before it is at
        // most 66 comparisons for 12 fields.
        for (std::size_t j = 0; j < i; ++j)
            if (fields[j].key == field.key)
                return false;
        const auto* server = std::get_if<LogField::Server>(&field.value);
        // The rule holds both ways: the key "server" needs a valid Server value in a step allowed
        // to carry one, and a Server value is refused under any other key.
        if (field.key == "server" && !(serverStep && server && Grammar::isServer(server->text)))
            return false;
        if (server && field.key != "server")
            return false;
        bool refused = false;
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, LogField::Int>) {
                    // Integers beyond 2^53 - 1 are clamped, not refused, because a reader that
                    // keeps numbers as doubles could not hold them exactly.
                    writer.integer(field.key, std::clamp(value.value, -kExactLimit, kExactLimit));
                } else if constexpr (std::is_same_v<T, LogField::Dec>) {
                    refused = !writer.decimal(field.key, value.value);
                } else if constexpr (std::is_same_v<T, LogField::Bool>) {
                    writer.prefix(field.key);
                    writer.raw(value.value ? std::string_view("true") : std::string_view("false"));
                } else if constexpr (std::is_same_v<T, LogField::Word>) {
                    refused = !Grammar::isWord(value.text);
                    if (!refused)
                        writer.string(field.key, value.text);
                } else if constexpr (std::is_same_v<T, LogField::Ref>) {
                    // The text of a reference is not written, only its hash with the recorder's
                    // salt.
                    writer.string(field.key, Hash::reference(m_salt, value.text));
                } else {
                    writer.string(field.key, value.text);
                }
            },
            field.value);
        // A return inside the visitor would leave only the visitor, so the refusal is carried out
        // in a flag.
        if (refused)
            return false;
    }
    writer.raw('}');
    // The object is a value: whatever follows it in its own container follows a member.
    writer.first = false;
    return true;
}

std::optional<std::string> Recorder::fieldsObject(std::span<const LogField> fields, bool serverStep) const
{
    // Room for the largest object the grammar lets through: 12 fields of the longest key, one of them
    // the longest server and the rest the longest words.
    char buffer[2048];
    JSONSpan writer(buffer);
    // A refused field and a full buffer look the same to the caller: no object.
    if (!writeFields(writer, fields, serverStep) || writer.overflowed)
        return std::nullopt;
    return std::string(writer.text());
}

void Recorder::step(std::string_view name, std::span<const LogField> fields)
{
    if (!Grammar::isName(name)) {
        countDrop(DropWhy::registry, 1);
        return;
    }
    // Composed on the caller's stack: a step costs its caller no allocation, and nothing of it is
    // written while the lock is held but the numbers at its head.
    char buffer[2048];
    JSONSpan writer(buffer);
    // The text starts without an opening brace because store puts the record's head before it; the
    // brace that closes the whole record is added below.
    writer.string("k", word(Kind::step));
    writer.string("n", name);
    if (!fields.empty()) {
        writer.prefix("f");
        // One refused field refuses the whole step, counted as a registry drop. Only the step
        // named by m_serverStep may carry a server field.
        if (!writeFields(writer, fields, m_serverStep == name)) {
            countDrop(DropWhy::registry, 1);
            return;
        }
    }
    writer.raw('}');
    // No step the grammar lets through comes near the buffer's end: one that did would be too large.
    if (writer.overflowed ||
        store(Kind::step, std::nullopt, nullptr, writer.text()).outcome == Appended::Outcome::tooLarge)
        countDrop(DropWhy::size, 1);
}

// Called twice for each error, with m_lock held. Without a signature it is a cheap early test that
// takes no slot; with one it decides and counts. The lock is free between the calls, so the second
// repeats the session cap test. A refusal adds one cap drop, and the caller stops there.
bool Recorder::errorCappedLocked(const std::optional<std::string>& signature, bool unhandled)
{
    const bool allowance = unhandled && m_unhandledPast < kUnhandledAllowance;
    bool capped = false;
    if (!signature) {
        capped = m_errorsWritten >= kErrorCap && !allowance;
    } else {
        const std::int64_t count = m_errorsBySignature[*signature] + 1;
        // The 20th error of a signature passes and the 21st is refused. Once 200 are written, only
        // an unhandled error gets through, and only if its signature has not been let through as
        // unhandled before.
        capped = count > kPerSignatureCap ||
                 (m_errorsWritten >= kErrorCap && (!allowance || m_unhandledSignatures.contains(*signature)));
        if (!capped) {
            m_errorsBySignature[*signature] = count;
            // Errors past the cap count against the allowance and leave m_errorsWritten at 200.
            if (m_errorsWritten >= kErrorCap)
                ++m_unhandledPast;
            else
                ++m_errorsWritten;
            if (unhandled)
                m_unhandledSignatures.insert(*signature);
        } else if (count == 1) {
            // The lookup above created an entry for a signature not seen before. It is removed on
            // refusal, so refused signatures do not make the map grow.
            m_errorsBySignature.erase(*signature);
        }
    }
    if (capped)
        ++m_drops[DropWhy::cap];
    return capped;
}

void Recorder::error(const RecordedError& error, std::string_view step, bool unhandled,
                     std::optional<ErrorCode> code, std::span<const LogField> fields, std::size_t skipFrames)
{
    if (!Grammar::isName(step)) {
        countDrop(DropWhy::registry, 1);
        return;
    }
    {
        std::lock_guard lock(m_lock);
        // Tested before the stack is walked and hashed, so a session over its cap pays little for
        // each further error.
        if (errorCappedLocked(std::nullopt, unhandled))
            return;
    }
    const std::string errorClass = Grammar::isClass(error.domain) ? error.domain : std::string("Error");
    // A code given by the caller wins over the error's own, and the error's own is left out if it
    // lies beyond the exact limit.
    if (!code && error.code && *error.code >= -kExactLimit && *error.code <= kExactLimit)
        code = ErrorCode{*error.code};
    // This function's own frame is left out with the caller's.
    const std::vector<Frame> frames =
        Frames::current(skipFrames + 1, CrashFacts::keptFrames, m_config.ownImages, m_config.appDir);

    // The signature is built from the class, the code and up to five of the application's own
    // frames. The message and the step are not in it, so one fault with changing messages stays
    // one signature under the cap.
    std::string text = "error|" + errorClass + '|' + (code ? code->text() : std::string());
    int ownParts = 0;
    for (const Frame& frame : frames)
        if (frame.own && ownParts < 5) {
            text += '|';
            text += frame.key();
            ++ownParts;
        }
    const Hash::Digest digest = Hash::sha256(text);
    // Eight bytes of the digest make 16 hex characters.
    const std::string signature = Hash::hex(std::span<const std::uint8_t>(digest.data(), 8));
    {
        std::lock_guard lock(m_lock);
        if (errorCappedLocked(signature, unhandled))
            return;
    }
    // The message itself does not go into the record, only this hash when there is one.
    const std::optional<std::string> messageHash = Hash::messageHash(error.message);
    // Composed once for all the attempts below. The server flag is false, so an error carrying a
    // server field is refused whole.
    const std::optional<std::string> object = fieldsObject(fields, false);
    if (!object) {
        countDrop(DropWhy::registry, 1);
        return;
    }
    // A record that is too large is tried again with fewer frames, down to none, so the error
    // survives at the cost of its stack. Any other outcome ends the loop, and only when the
    // frameless one is still too large is a size drop counted.
    for (const std::size_t count : {12u, 8u, 4u, 2u, 0u}) {
        const Appended stored = append(Kind::error, std::nullopt, nullptr, [&](JSONWriter& writer) {
            writer.string("n", step);
            writer.string("en", errorClass);
            if (code)
                code->write(writer);
            writer.prefix("un");
            writer.text += unhandled ? "true" : "false";
            std::vector<std::string> written;
            for (std::size_t i = 0; i < frames.size() && i < count; ++i)
                written.push_back(errorFrame(frames[i]));
            if (!written.empty())
                writer.array("fr", written);
            writer.string("sig", signature);
            if (messageHash)
                writer.string("mh", *messageHash);
            if (!fields.empty()) {
                writer.prefix("f");
                writer.text += *object;
            }
        });
        if (stored.outcome != Appended::Outcome::tooLarge)
            return;
    }
    countDrop(DropWhy::size, 1);
}

void Recorder::flushDrops()
{
    std::map<DropWhy, std::int64_t> drops;
    {
        std::lock_guard lock(m_lock);
        // Swapping empties the shared map in one move under the lock. Drops counted while the
        // records are being appended land in the fresh map and wait for the next flush.
        drops.swap(m_drops);
    }
    for (const DropWhy why : dropOrder) {
        const auto found = drops.find(why);
        if (found == drops.end() || found->second <= 0)
            continue;
        append(Kind::drop, std::nullopt, nullptr, [&](JSONWriter& writer) {
            // The count is capped at 2^31 - 1, the largest signed 32-bit number.
            writer.integer("nd", std::min<std::int64_t>(found->second, 2'147'483'647));
            writer.string("dr", word(why));
        });
    }
}

std::string Recorder::crashFolder() const
{
    return m_config.crashFolder.empty() ? pathOf("crash-reports") : m_config.crashFolder;
}

void Recorder::recordCrashReports()
{
    const std::string folder = crashFolder();
    const auto scan = IPSReport::pending(folder, m_config.processName, m_config.bundleID, m_config.ownImages,
                                         seenReports(), 3);
    std::vector<CrashFacts> reports;
    for (const auto& report : scan.found)
        reports.push_back(report.facts);
    // Recorded before any file is deleted. If the process ends in between, the key saved by record
    // lets the next launch recognise the report instead of recording it twice.
    record(reports);
    for (const auto& report : scan.found)
        ::unlink(report.path.c_str());
    for (const auto& path : scan.seen)
        ::unlink(path.c_str());
    // Read once and not understood: kept aside to look at, never read again at every launch. A report
    // of a running session may still be being written, and stays.
    for (const auto& path : scan.unreadable) {
        const std::string name = path.substr(path.rfind('/') + 1);
        // The session id stands between the last dash and the four characters of ".ips":
        // "crash-ab12.ips" is 14 long with its dash at 5, so 4 characters from 6 on give "ab12".
        // In a name without a dash, npos wraps around and the whole stem is taken.
        const std::string sid = name.substr(name.rfind('-') + 1, name.size() - name.rfind('-') - 5);
        if (sid != m_envelope.sid && !m_liveSessions.contains(sid))
            setAsideFile(path, folder, IPSReport::mostBytes);
    }
    // A session that ended without a crash leaves its empty report file (or a killed one's); only the
    // files of running sessions stay.
    if (DIR* directory = ::opendir(folder.c_str())) {
        // Names are gathered first and deleted after the directory is closed, so the folder does
        // not change under readdir.
        std::vector<std::string> empty;
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (!name.ends_with(".ips"))
                continue;
            const std::string sid = name.substr(name.rfind('-') + 1, name.size() - name.rfind('-') - 5);
            struct stat info {};
            const std::string path = folder + '/' + name;
            // Only files of exactly zero bytes go; one with content stays, and so does one that
            // stat cannot read. The session tests come first and spare a stat for running
            // sessions.
            if (sid != m_envelope.sid && !m_liveSessions.contains(sid) && ::stat(path.c_str(), &info) == 0 &&
                info.st_size == 0)
                empty.push_back(path);
        }
        ::closedir(directory);
        for (const auto& path : empty)
            ::unlink(path.c_str());
    }
}

void Recorder::record(const std::vector<CrashFacts>& reports)
{
    bool added = false;
    for (const CrashFacts& facts : reports) {
        {
            std::lock_guard lock(m_lock);
            // The insert is test and mark in one step, so a key repeated within the list or known
            // from earlier is recorded once. The lock is released before crash is called.
            if (!m_seenReports.insert(facts.dedupeKey).second)
                continue;
        }
        added = true;
        crash(facts);
    }
    // With nothing new the file on disk is left untouched.
    if (!added)
        return;
    std::vector<std::string> keys;
    {
        std::lock_guard lock(m_lock);
        keys.assign(m_seenReports.begin(), m_seenReports.end());
    }
    // Only the last 200 keys, in the container's own order, reach the file: with 230 the first 30
    // are left out there but stay in memory for this session.
    const std::size_t first = keys.size() > kSeenKept ? keys.size() - kSeenKept : 0;
    std::string text;
    for (std::size_t i = first; i < keys.size(); ++i) {
        if (i > first)
            text += '\n';
        text += keys[i];
    }
    replaceFile(pathOf("seen"), text);
}

} // namespace VeyLogKit
