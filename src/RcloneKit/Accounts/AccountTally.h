#pragma once

#include "RcloneKit/Accounts/AccountFailure.h"
#include "RcloneKit/Remotes/AccountIdentity.h"
#include "RcloneKit/Remotes/DetectedAccount.h"
#include "RcloneKit/Remotes/DriveClient.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Remotes/RemoteFacts.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <map>
#include <mutex>
#include <optional>

namespace RcloneKit {

// How account detection stands over all remotes at one moment, for the self-test's report: what can be
// asked, what was learnt, which failures occurred, by kind of remote. A snapshot, never updated.
struct AccountTally {
    struct Kind {
        int total = 0;
        // Outcome word ("detected", "still checking", "no answer" or a failure's kind word) → count.
        QMap<QString, int> outcomes;
        bool operator==(const Kind&) const = default;
    };

    int remotes = 0;
    int askable = 0;
    int unsupported = 0;
    int detected = 0;
    // Different addresses among the detected, compared lower-cased.
    int distinct = 0;
    int checking = 0;
    // A failure's kind word → the remotes with it.
    QMap<QString, int> failed;
    int unanswered = 0;
    // "dropbox", "drive personal", "drive shared", "drive one folder".
    QMap<QString, Kind> kinds;
    int typed = 0;
    int fromService = 0;
    int fromConfig = 0;
    int nothing = 0;

    AccountTally() = default;
    // `sources` holds the source of each shown remote's label, or none; it is counted entry by entry,
    // whatever its length.
    AccountTally(const QList<Remote>& remotes, const QHash<QString, RemoteFacts>& facts,
                 const QMap<QString, DetectedAccount>& detected, const QSet<QString>& checking,
                 const QHash<QString, AccountFailure>& problems,
                 const QList<std::optional<AccountSource>>& sources);

    int failures() const;
    QString line() const;
    QString kindsLine() const;
    static QString driveClientsLine(const QHash<QString, DriveClient>& clients);

    bool operator==(const AccountTally&) const = default;
};

// Counts what the account detector did, from the lines it reports: token renewals, fresh tokens the
// service refused, answers by status and uses of the second way of asking. Fed from any thread.
class AccountTrace {
public:
    void record(const QString& line);
    QString line() const;

private:
    struct State {
        int refreshes = 0;
        int refusedFresh = 0;
        std::map<int, int> statuses;
        int secondWay = 0;
    };
    mutable std::mutex m_mutex;
    State m_state;
};

} // namespace RcloneKit
