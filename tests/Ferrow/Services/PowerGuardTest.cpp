/*
 * Feeds PowerGuard rows of busy counts and checks when it takes and drops its hold on the
 * machine's sleep. A counting hold replaces the system's and keeps its numbers in a shared record,
 * which can still be read after the guard is gone. Each row has a journal in its own temporary
 * folder, and the lines found there must match the changes that refresh reported.
 */
#include "Ferrow/Services/PowerGuard.h"
#include "RcloneKit/Journal/Journal.h"
#include "support/QStringPrinter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Ferrow;

namespace {

// Counts the holds asked for and the tokens still alive.
class CountingHold final : public AwakeHold {
public:
    // Held through shared pointers by the test, the hold and each token, so the test can read it
    // after the guard has freed the others.
    struct Counts {
        int begun = 0;
        int alive = 0;
        QStringList reasons;
    };
    explicit CountingHold(std::shared_ptr<Counts> counts) : m_counts(std::move(counts)) {}
    std::unique_ptr<Token> begin(const QString& why) override
    {
        ++m_counts->begun;
        m_counts->reasons.append(why);
        return std::make_unique<Counted>(m_counts);
    }

private:
    class Counted final : public Token {
    public:
        // A token's life is the hold: the count rises here and falls in the destructor, so a token
        // kept too long or dropped early shows in alive.
        explicit Counted(std::shared_ptr<Counts> counts) : m_counts(std::move(counts)) { ++m_counts->alive; }
        ~Counted() override { --m_counts->alive; }

    private:
        std::shared_ptr<Counts> m_counts;
    };
    std::shared_ptr<Counts> m_counts;
};

QStringList awakeEvents(const RcloneKit::JournalWriter& writer)
{
    // Lines may still be waiting to be written, so they are pushed out before the files are read.
    RcloneKit::Journal::flush();
    QStringList found;
    for (const QString& path : writer.files()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype at = line.indexOf(QStringLiteral("system.awake_"));
            // Cuts off what stands before the event's name, which leaves text that can be compared
            // exactly.
            if (at >= 0)
                found.append(line.mid(at));
        }
    }
    return found;
}

} // namespace

TEST(PowerGuard, HoldsOncePerBusySpellAndJournalsEachChange)
{
    using B = PowerGuard::Busy;
    // Only the step between idle and busy counts. Transfers going from 1 to 2 give one hold and
    // one event; 1, then idle, then uploads 3 with tune give two holds and three events.
    const struct {
        const char* name;
        std::vector<B> refreshes;
        int holds;
        bool holdingAtEnd;
        QStringList events;
    } rows[] = {
        {"nothing at work", {B{}, B{}}, 0, false, {}},
        {"a scheduled upload keeps it awake until it is cancelled",
         {B{.uploads = 1}, B{}},
         1,
         false,
         {"system.awake_hold transfers=0 uploads=1 comparisons=0 tune=0",
          "system.awake_release transfers=0 uploads=0 comparisons=0 tune=0"}},
        {"two refreshes while a transfer runs",
         {B{.transfers = 1}, B{.transfers = 2}},
         1,
         true,
         {"system.awake_hold transfers=1 uploads=0 comparisons=0 tune=0"}},
        {"the last comparison ending",
         {B{.comparisons = 2}, B{.comparisons = 1}, B{}},
         1,
         false,
         {"system.awake_hold transfers=0 uploads=0 comparisons=2 tune=0",
          "system.awake_release transfers=0 uploads=0 comparisons=0 tune=0"}},
        {"the speed test",
         {B{.tune = true}},
         1,
         true,
         {"system.awake_hold transfers=0 uploads=0 comparisons=0 tune=1"}},
        {"busy again after a rest",
         {B{.transfers = 1}, B{}, B{.uploads = 3, .tune = true}},
         2,
         true,
         {"system.awake_hold transfers=1 uploads=0 comparisons=0 tune=0",
          "system.awake_release transfers=0 uploads=0 comparisons=0 tune=0",
          "system.awake_hold transfers=0 uploads=3 comparisons=0 tune=1"}},
    };
    for (const auto& row : rows) {
        QTemporaryDir dir;
        auto writer = std::make_shared<RcloneKit::JournalWriter>(dir.filePath(QStringLiteral("logs")));
        RcloneKit::Journal::install(writer);
        auto counts = std::make_shared<CountingHold::Counts>();
        {
            PowerGuard guard(std::make_unique<CountingHold>(counts));
            int changes = 0;
            for (const B& busy : row.refreshes)
                changes += guard.refresh(busy) ? 1 : 0;
            // refresh returns true when the hold was taken or dropped, so the number of true
            // answers equals the number of journal lines.
            EXPECT_EQ(changes, row.events.size()) << row.name;
            EXPECT_EQ(guard.isHolding(), row.holdingAtEnd) << row.name;
            EXPECT_EQ(counts->alive, row.holdingAtEnd ? 1 : 0) << row.name;
        }
        // The rows that end while holding list no release event: freeing the guard drops the token
        // without a journal line.
        EXPECT_EQ(counts->alive, 0) << row.name << ": freeing the guard drops the hold";
        EXPECT_EQ(counts->begun, row.holds) << row.name;
        for (const QString& why : counts->reasons)
            EXPECT_EQ(why, QStringLiteral("Ferrow is waiting to upload, or is uploading"));
        EXPECT_EQ(awakeEvents(*writer), row.events) << row.name;
        // Detaches this row's writer before its temporary folder is removed and the next row
        // installs another.
        RcloneKit::Journal::uninstall();
    }
}
