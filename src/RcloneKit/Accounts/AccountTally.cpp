/*
 * Boils the state of account detection down to counts and words them as report lines. The
 * AccountTally constructor does the counting in two passes, first over the remotes and then over
 * the label sources, and the text methods only read the result. AccountTrace works apart from it:
 * it recognises reported lines by their opening words and adds them up under a mutex, so recording
 * and reading may happen on different threads.
 */
#include "RcloneKit/Accounts/AccountTally.h"

#include "RcloneKit/Accounts/AccountPolicy.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace RcloneKit {

namespace {

// Any type but dropbox gets a drive word, so the constructor calls this only for remotes that
// passed isAskable. A shared drive is tested before a folder root: a remote with both counts as
// "drive shared".
QString kindOf(const Remote& remote, const std::optional<RemoteFacts>& facts)
{
    if (remote.type == u"dropbox"_s)
        return u"dropbox"_s;
    // Without facts the remote counts as a personal drive, so it still appears under some kind.
    if (!facts)
        return u"drive personal"_s;
    if (facts->sharedDrive)
        return u"drive shared"_s;
    if (facts->folderRoot)
        return u"drive one folder"_s;
    return u"drive personal"_s;
}

} // namespace

AccountTally::AccountTally(const QList<Remote>& list, const QHash<QString, RemoteFacts>& facts,
                           const QMap<QString, DetectedAccount>& detectedAccounts,
                           const QSet<QString>& checks, const QHash<QString, AccountFailure>& problems,
                           const QList<std::optional<AccountSource>>& sources)
{
    remotes = int(list.size());
    QSet<QString> addresses;
    for (const Remote& remote : list) {
        const auto found = facts.constFind(remote.name);
        const std::optional<RemoteFacts> known =
            found == facts.cend() ? std::nullopt : std::optional<RemoteFacts>(*found);
        // Each remote ends in either unsupported or askable, so the two add up to remotes. The
        // askable ones split further into checking, failed, detected and unanswered.
        if (!AccountPolicy::isAskable(remote, known)) {
            ++unsupported;
            continue;
        }
        ++askable;
        QString outcome;
        const auto problem = problems.constFind(remote.name);
        const auto account = detectedAccounts.constFind(remote.name);
        // The order decides when a remote is in several collections: a running check hides an
        // older problem, and a problem hides an account found earlier. A remote with both an
        // account and a problem counts as failed, not as detected.
        if (checks.contains(remote.name)) {
            ++checking;
            outcome = u"still checking"_s;
        } else if (problem != problems.cend()) {
            // Only the attempt showed that this remote cannot be asked. It moves from askable to
            // unsupported and skips the kinds, which keeps the sums right.
            if (problem->kind() == AccountFailure::Case::notSupported) {
                ++unsupported;
                --askable;
                continue;
            }
            outcome = problem->kindWord();
            ++failed[outcome];
        } else if (account != detectedAccounts.cend()) {
            ++detected;
            // Two remotes with one address written in different letter case give detected 2 but
            // distinct 1.
            addresses.insert(account->email.toLower());
            outcome = u"detected"_s;
        } else {
            ++unanswered;
            outcome = u"no answer"_s;
        }
        // Reached only by remotes still counted as askable, so the totals of all kinds add up to
        // askable.
        Kind& kind = kinds[kindOf(remote, known)];
        ++kind.total;
        ++kind.outcomes[outcome];
    }
    distinct = int(addresses.size());
    // Independent of the remotes above: these four counters add up to the length of sources.
    for (const std::optional<AccountSource>& source : sources) {
        if (!source)
            ++nothing;
        else if (*source == AccountSource::typed)
            ++typed;
        else if (*source == AccountSource::detected)
            ++fromService;
        else
            ++fromConfig;
    }
}

int AccountTally::failures() const
{
    int sum = 0;
    for (const int count : failed)
        sum += count;
    return sum;
}

QString AccountTally::kindsLine() const
{
    QStringList parts;
    // QMap iterates in key order, so equal tallies give equal text. Two Dropbox remotes, one
    // detected and one silent, read "dropbox 2 (detected 1, no answer 1)".
    for (auto kind = kinds.cbegin(); kind != kinds.cend(); ++kind) {
        QStringList outcomes;
        for (auto it = kind->outcomes.cbegin(); it != kind->outcomes.cend(); ++it)
            outcomes.append(u"%1 %2"_s.arg(it.key()).arg(it.value()));
        parts.append(u"%1 %2 (%3)"_s.arg(kind.key()).arg(kind->total).arg(outcomes.join(u", "_s)));
    }
    return u"accounts by kind: "_s + (parts.isEmpty() ? u"none"_s : parts.join(u"; "_s));
}

QString AccountTally::line() const
{
    // These three words have places of their own in the text below. Any other failure word goes to
    // "other problems", so a new kind of failure still shows up.
    static const QStringList named{u"stale token"_s, u"signed out"_s, u"offline"_s};
    QStringList others;
    for (auto it = failed.cbegin(); it != failed.cend(); ++it)
        if (!named.contains(it.key()))
            others.append(u"%1=%2"_s.arg(it.key()).arg(it.value()));
    // Each piece is filled by its own arg() calls before the pieces are joined, so numbering
    // restarts at %1 in each. value() gives 0 for a failure that did not occur.
    return u"accounts: %1 of %2 remotes can be asked; detected %3 (distinct accounts %4); "_s.arg(askable)
               .arg(remotes)
               .arg(detected)
               .arg(distinct) +
           u"stale token %1; signed out %2; "_s.arg(failed.value(u"stale token"_s))
               .arg(failed.value(u"signed out"_s)) +
           u"unsupported %1; offline %2; other problems %3; "_s.arg(unsupported)
               .arg(failed.value(u"offline"_s))
               .arg(others.isEmpty() ? u"none"_s : others.join(u' ')) +
           u"still checking %1; no answer %2; "_s.arg(checking).arg(unanswered) +
           u"shown from typed=%1 detected=%2 config=%3 nothing=%4"_s.arg(typed)
               .arg(fromService)
               .arg(fromConfig)
               .arg(nothing);
}

QString AccountTally::driveClientsLine(const QHash<QString, DriveClient>& clients)
{
    // The enum's number is the index, so DriveClient's values must stay within 0 to 3 and in the
    // order of the words below.
    int counts[4] = {0, 0, 0, 0};
    for (const DriveClient client : clients)
        ++counts[static_cast<int>(client)];
    return u"drive clients: shared %1; yours %2; another %3; no sign-in %4"_s.arg(counts[0])
        .arg(counts[1])
        .arg(counts[2])
        .arg(counts[3]);
}

void AccountTrace::record(const QString& line)
{
    static const QString refresh = u"asked rclone to refresh"_s;
    static const QString refused = u"the service refused the token"_s;
    static const QString answered = u"the service answered with status "_s;
    const std::lock_guard lock(m_mutex);
    if (line.startsWith(refresh)) {
        ++m_state.refreshes;
    } else if (line.startsWith(refused)) {
        ++m_state.refusedFresh;
    } else if (line.startsWith(answered)) {
        // Counts the digits right after the prefix: "404, way 2 of 3" gives three and is counted
        // under 404, while "4040" gives four and the line is dropped.
        qsizetype end = answered.size();
        while (end < line.size() && line.at(end).unicode() >= '0' && line.at(end).unicode() <= '9')
            ++end;
        if (end - answered.size() != 3)
            return;
        const int status = line.mid(answered.size(), 3).toInt();
        if (status < 100 || status > 599)
            return;
        ++m_state.statuses[status];
        // Counted only once the status has been accepted, so a line with a bad status adds to
        // neither figure.
        if (line.contains(u"way 2 of"_s))
            ++m_state.secondWay;
    }
}

QString AccountTrace::line() const
{
    // The copy gives figures from a single moment, and the text is built after the lock is
    // released, so recording threads wait only for the copy.
    State state;
    {
        const std::lock_guard lock(m_mutex);
        state = m_state;
    }
    QStringList statuses;
    for (const auto& [status, count] : state.statuses)
        statuses.append(u"%1=%2"_s.arg(status).arg(count));
    return u"accounts calls: rclone asked to refresh a token %1; fresh tokens the service refused %2; "_s
               .arg(state.refreshes)
               .arg(state.refusedFresh) +
           u"service answers by status %1; second way of asking used %2"_s
               .arg(statuses.isEmpty() ? u"none"_s : statuses.join(u' '))
               .arg(state.secondWay);
}

} // namespace RcloneKit
