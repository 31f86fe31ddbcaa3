#pragma once

#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Async/Clock.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QFile;

namespace RcloneKit {

class UpdateFailure;

// How the updaters fetch what they need from the internet: a small text into memory, or a file to a
// place on disk. Failures are thrown as UpdateFailure; the caller's own cancellation as
// CancellationError.
class UpdateNetwork {
public:
    // Bytes written so far, and the total the server announced (none when it did not).
    using Progress = std::function<void(qint64 written, std::optional<qint64> total)>;

    virtual ~UpdateNetwork() = default;
    virtual QCoro::Task<QString> text(QUrl url, CancelToken token = {}) = 0;
    // Replaces what is at `destination` only once the whole body has arrived with status 200.
    virtual QCoro::Task<void> download(QUrl url, QString destination, Progress progress = {},
                                       CancelToken token = {}) = 0;
};

// The update network on Qt's stack. It speaks HTTPS only: a start address of any other scheme is
// refused before anything goes on the wire, and each redirect hop must again be HTTPS to an allowed
// host or one of its subdomains. Only a 200 is an answer; a text and a download each have a byte
// limit checked while the bytes arrive. No cookies, no cache, no stored credentials. Lives on the
// thread that made it.
class HttpsUpdateNetwork final : public UpdateNetwork {
public:
    struct Options {
        qint64 textLimit = 1'000'000;
        qint64 downloadLimit = 300'000'000;
        // Written in lower case; each also admits its subdomains.
        QStringList allowedHosts;
        // Authorities trusted besides the system's: only a test's own.
        QList<QSslCertificate> extraRoots;
        // A request ends when no byte came for this long, and in any case after the whole limit; both
        // count on this clock (the boot clock when none), so a suspended machine does not stretch them.
        std::shared_ptr<ContinuousClock> clock;
        std::chrono::milliseconds idleLimit{std::chrono::seconds(60)};
        std::chrono::milliseconds wholeLimit{std::chrono::seconds(600)};
        int maxRedirects = 10;
    };

    // The network the own rclone is kept current over: rclone's own domain, 1,000,000 bytes of text,
    // 300,000,000 of download.
    static Options forRcloneSite(const QUrl& site);

    explicit HttpsUpdateNetwork(Options options);
    ~HttpsUpdateNetwork() override;
    HttpsUpdateNetwork(const HttpsUpdateNetwork&) = delete;
    HttpsUpdateNetwork& operator=(const HttpsUpdateNetwork&) = delete;

    QCoro::Task<QString> text(QUrl url, CancelToken token = {}) override;
    QCoro::Task<void> download(QUrl url, QString destination, Progress progress = {},
                               CancelToken token = {}) override;

    const Options& options() const { return m_options; }

    // Whether a redirect may lead to `target`: HTTPS, a host, and that host (lower-cased) one of
    // `hosts` or a subdomain of one.
    static bool allowsRedirect(const QUrl& target, const QStringList& hosts);
    // The failure of an answer other than 200: a 404 inside a release folder ("v1.68.2") says the
    // release is not published yet; anything else is the site's trouble.
    static UpdateFailure failureForStatus(int status, const QUrl& url);

private:
    struct Job;
    QCoro::Task<QByteArray> run(QUrl url, std::optional<QString> destination, Progress progress,
                                CancelToken token);
    struct Hop {
        // Where the answer sends the request next; none when this was the answer.
        std::optional<QUrl> redirect;
        QByteArray body;
    };
    // One request without following a redirect. `asked` is the address the caller gave, which names
    // a release that is missing.
    QCoro::Task<Hop> once(QUrl at, QUrl asked, QFile* file, Progress progress, CancelToken token);
    static QCoro::Task<void> watchIdle(std::shared_ptr<Job> job, std::shared_ptr<ContinuousClock> clock,
                                       std::chrono::milliseconds idle, std::chrono::milliseconds whole);

    Options m_options;
    // Made at the first request: the TLS library it loads would cost the launch several milliseconds
    // before its first rclone run, for a check that comes much later.
    std::optional<QSslConfiguration> m_ssl;
    QNetworkAccessManager m_manager;
};

} // namespace RcloneKit
