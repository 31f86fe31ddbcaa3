#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace RcloneKit {

// Where a remembered link stands. Open while live or waiting to be cancelled; live only while live.
enum class StatusLinkState { live, cancelPending, ended };

QString stateText(StatusLinkState state);
std::optional<StatusLinkState> statusLinkStateFrom(QStringView text);

// One link this computer made, kept across restarts so its record can be kept current, finished and
// later removed. Times are seconds since 1970 (UTC) with their fractions, the unit every status-link
// rule compares in, so a time read from the file is written back digit for digit.
struct StoredStatusLink {
    QString id;
    // The upload task the link shows.
    QUuid upload;
    // The user's label: trimmed and cut to 60 characters when made; may be empty.
    QString name;
    double made = 0;
    // The last successful write of a record.
    std::optional<double> lastWrite;
    // When a record with a final word was written.
    std::optional<double> finalLanded;
    StatusLinkState state = StatusLinkState::live;
    std::optional<double> endedAt;
    // The identity the record was written under (share/<uid>/<id>).
    std::optional<QString> uid;

    bool isOpen() const { return state != StatusLinkState::ended; }
    bool isLive() const { return state == StatusLinkState::live; }

    friend bool operator==(const StoredStatusLink&, const StoredStatusLink&) = default;
};

// What loading found. An unreadable file is set aside before anything can save over it, and the load
// says so: the list is then empty for want of knowledge, not because there are no links, so the
// launch must not tidy the database against it.
struct StatusLinkLoad {
    QList<StoredStatusLink> links;
    bool unreadable = false;
    // Where the unreadable file went; none when it could not be moved (it then stays in place).
    std::optional<QString> setAside;
};

// The list of links in "status-links.json" in the state folder, read once at start and written whole
// after each change; or, without a file, in memory only (tests, pictures). Main thread only.
class StatusLinkStore {
public:
    static constexpr const char* fileName = "status-links.json";
    // The temporary name an earlier save used; one left behind is removed by the next save.
    static constexpr const char* oldTemporaryName = ".status-links.json.new";

    // The file in the state folder.
    static StatusLinkStore standard();
    // A memory-only store when `file` is none.
    explicit StatusLinkStore(std::optional<QString> file);

    const std::optional<QString>& file() const { return m_file; }

    StatusLinkLoad load();
    // None on success, else a sentence (the list stays the model's and the next save tries again). An
    // unreadable file found by `load` that could not be set aside then is set aside first, or stays
    // and is not replaced.
    std::optional<QString> save(const QList<StoredStatusLink>& links);

    // The file's bytes: one compact array, each object with its keys sorted, absent times left out,
    // "/" written "\/", the upload in upper-case hexadecimal.
    static QByteArray encode(const QList<StoredStatusLink>& links);
    // None when any element does not decode: a missing or mistyped key, a bad UUID, an unknown state.
    // Unknown keys are ignored.
    static std::optional<QList<StoredStatusLink>> decode(const QByteArray& bytes);

private:
    std::optional<QString> m_file;
    QList<StoredStatusLink> m_memory;
    // An unreadable file that could not be moved aside is never saved over.
    bool m_unreadableInPlace = false;
};

} // namespace RcloneKit
