#pragma once

#include "RcloneKit/Accounts/AccountPictureFetcher.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Remotes/DetectedAccount.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Ferrow {

// The pictures of the detected Drive and Dropbox accounts, decoded in memory for the avatars and kept
// as thumbnails in a folder with "index.json", so a launch shows them without asking anyone. A picture
// is downloaded only when it is missing, its address changed or it is 7 days old, and goes when its
// account is no longer detected. One run at a time; a list that arrives during a run waits, and a newer
// one replaces it. Reports nothing: whatever fails leaves what was held. Main thread only.
class AccountPictureStore final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountPictureStore)

public:
    // What is known of one held picture: the mark of the address it came from and when it was stored.
    struct Entry {
        QString mark;
        QDateTime fetchedAt;
        bool operator==(const Entry&) const = default;
    };

    struct Parts {
        // The pictures folder; none keeps everything in memory and touches no file.
        std::optional<QString> folder;
        // None downloads nothing.
        std::shared_ptr<RcloneKit::AccountPictureFetcher> fetcher;
        // None reads the system clock.
        std::function<QDateTime()> now;
        // Which addresses may be downloaded; none asks the picture rules. Tests allow their loopback fake.
        std::function<bool(const QString&)> allows;
    };

    // Age from which a held picture is downloaded again, in seconds.
    static constexpr double maxAge = 604800;
    static constexpr auto indexName = "index.json";

    // Reads the folder's index and pictures at once. An index that cannot be read is set aside. A
    // picture file goes only when a run drops a key that the index named; files the index does not
    // name are never read or deleted.
    explicit AccountPictureStore(Parts parts = {}, QObject* parent = nullptr);
    ~AccountPictureStore() override;

    // Goes up by one with every change of the pictures held.
    int revision() const { return m_revision; }
    // The picture of the account with this address, or none. The same object until it changes, so an
    // avatar made from it stays equal to the last one. Never touches the disk or the network.
    std::shared_ptr<const QImage> image(const QString& email) const;
    // Holds a picture for an address without an index entry or a file (sample pictures).
    void seed(const QImage& image, const QString& email);
    // Brings the pictures in line with the accounts. A call during a run only queues its list (the
    // newest queued list wins) and returns at once; otherwise it returns when its run and every run
    // queued behind it have ended.
    QCoro::Task<void> sync(QList<RcloneKit::DetectedAccount> accounts, RcloneKit::CancelToken cancel = {});

    bool isSyncing() const { return m_syncing; }
    const QHash<QString, Entry>& index() const { return m_index; }
    const std::optional<QString>& folder() const { return m_parts.folder; }
    // "index.json" as written: members sorted by name, no blanks, times as seconds since 1970.
    static QByteArray indexBytes(const QHash<QString, Entry>& index);
    // The key a picture file is named by when the name is 24 hexadecimal digits and ".png"; else none.
    static std::optional<QString> keyOfFile(const QString& fileName);

signals:
    void changed();

private:
    // One planned download of a run, in key order.
    struct Want {
        QString key;
        std::optional<QString> address;
    };
    QList<Want> wanted(const QList<RcloneKit::DetectedAccount>& accounts) const;
    bool isFresh(const QString& key, const QString& address) const;
    void load();
    void bump();
    QString filePath(const QString& name) const;
    static QCoro::Task<void> run(QPointer<AccountPictureStore> self,
                                 QList<RcloneKit::DetectedAccount> accounts, RcloneKit::CancelToken cancel);

    Parts m_parts;
    int m_revision = 0;
    QHash<QString, std::shared_ptr<const QImage>> m_images;
    QHash<QString, Entry> m_index;
    bool m_syncing = false;
    std::optional<QList<RcloneKit::DetectedAccount>> m_queued;
};

} // namespace Ferrow
