#include "RcloneKit/Updates/UpdateNetwork.h"

#include "RcloneKit/Async/AsyncEvent.h"
#include "RcloneKit/Net/QtReplies.h"
#include "RcloneKit/Updates/Release.h"
#include "RcloneKit/Updates/UpdateFailure.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace RcloneKit {

struct HttpsUpdateNetwork::Job {
    QPointer<QNetworkReply> reply;
    std::optional<UpdateFailure> failure;
    QByteArray buffer;
    qint64 written = 0;
    std::optional<qint64> announced;
    bool cancelled = false;
    ContinuousClock::Instant lastActivity{};
    AsyncEvent ended;
    // Cancelled once the reply has ended, which ends the idle watch.
    CancelToken done;

    // The first reason recorded is the one the caller gets; the abort that follows is not a reason.
    void stop(UpdateFailure reason)
    {
        if (!failure)
            failure = std::move(reason);
        // Aborted from the event loop, not inside the reply's own signal, where Qt would report the
        // reply's end twice.
        if (reply)
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }
};

namespace {

using QtReplies::statusOf;

bool isRedirect(const QNetworkReply& reply)
{
    const int status = statusOf(reply);
    return status >= 300 && status < 400 && reply.hasRawHeader("Location");
}

// The part a download is written to until it is complete; beside its destination, so the final
// rename stays on one file system.
QString partPath(const QString& destination)
{
    return destination + u".part"_s;
}

} // namespace

HttpsUpdateNetwork::Options HttpsUpdateNetwork::forRcloneSite(const QUrl& site)
{
    // rclone's own domain: the site's host without its first label when it has more than two
    // ("downloads.rclone.org" admits "rclone.org" and its subdomains).
    QStringList labels = site.host().toLower().split(u'.');
    if (labels.size() > 2)
        labels = labels.mid(labels.size() - 2);
    Options options;
    options.textLimit = 1'000'000;
    options.downloadLimit = 300'000'000;
    options.allowedHosts = {labels.join(u'.')};
    return options;
}

HttpsUpdateNetwork::HttpsUpdateNetwork(Options options) : m_options(std::move(options))
{
    if (!m_options.clock)
        m_options.clock = std::make_shared<BootClock>();
    m_manager.setCookieJar(new QtReplies::RefusingJar(&m_manager));
    m_manager.setCache(nullptr);
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpsUpdateNetwork::~HttpsUpdateNetwork() = default;

bool HttpsUpdateNetwork::allowsRedirect(const QUrl& target, const QStringList& hosts)
{
    if (target.scheme() != u"https"_s || target.host().isEmpty())
        return false;
    const QString host = target.host().toLower();
    for (const QString& allowed : hosts) {
        if (host == allowed || host.endsWith(u'.' + allowed))
            return true;
    }
    return false;
}

UpdateFailure HttpsUpdateNetwork::failureForStatus(int status, const QUrl& url)
{
    if (status == 404) {
        for (const QString& segment : url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts)) {
            if (const auto version = ReleaseVersion::fromVersionFile("rclone " + segment.toUtf8()))
                return UpdateFailure::notPublishedYet(version->text());
        }
    }
    return UpdateFailure::siteError(status);
}

QCoro::Task<QString> HttpsUpdateNetwork::text(QUrl url, CancelToken token)
{
    const QByteArray body = co_await run(std::move(url), std::nullopt, {}, std::move(token));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    if (decoder.hasError())
        throw UpdateFailure(UpdateFailure::Case::unreadableVersionFile);
    co_return text;
}

QCoro::Task<void> HttpsUpdateNetwork::download(QUrl url, QString destination, Progress progress,
                                               CancelToken token)
{
    co_await run(std::move(url), std::move(destination), std::move(progress), std::move(token));
}

QCoro::Task<void> HttpsUpdateNetwork::watchIdle(std::shared_ptr<Job> job,
                                                std::shared_ptr<ContinuousClock> clock,
                                                std::chrono::milliseconds idle,
                                                std::chrono::milliseconds whole)
{
    const ContinuousClock::Instant started = clock->now();
    for (;;) {
        const ContinuousClock::Instant deadline = std::min(job->lastActivity + idle, started + whole);
        const bool reached = co_await clock->sleepUntil(deadline, job->done);
        if (!reached)
            co_return;
        const ContinuousClock::Instant now = clock->now();
        if (now >= job->lastActivity + idle || now >= started + whole) {
            job->stop(UpdateFailure(UpdateFailure::Case::timedOut));
            co_return;
        }
    }
}

QCoro::Task<QByteArray> HttpsUpdateNetwork::run(QUrl url, std::optional<QString> destination,
                                                Progress progress, CancelToken token)
{
    // Nothing goes on the wire for an address that is not HTTPS, whoever asks.
    if (url.scheme() != u"https"_s || url.host().isEmpty())
        throw UpdateFailure(UpdateFailure::Case::insecureRedirect);
    token.check();

    std::optional<QFile> file;
    if (destination) {
        file.emplace(partPath(*destination));
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw UpdateFailure(UpdateFailure::Case::cannotSave);
    }
    const auto dropPart = [&] {
        if (file) {
            file->close();
            file->remove();
        }
    };

    // Redirects are followed here, one hop at a time, each checked before anything is sent to it: Qt's
    // own following could not refuse a hop before making it.
    QUrl at = url;
    QByteArray body;
    try {
        for (int hop = 0;; ++hop) {
            Hop answer = co_await once(at, url, file ? &*file : nullptr, progress, token);
            const std::optional<QUrl> next = std::move(answer.redirect);
            if (!next) {
                body = std::move(answer.body);
                break;
            }
            if (hop >= m_options.maxRedirects || !allowsRedirect(*next, m_options.allowedHosts))
                throw UpdateFailure(UpdateFailure::Case::insecureRedirect);
            at = *next;
            if (file && !(file->resize(0) && file->seek(0)))
                throw UpdateFailure(UpdateFailure::Case::cannotSave);
        }
    } catch (...) {
        dropPart();
        throw;
    }
    if (!file)
        co_return body;

    const bool flushed = file->flush();
    file->close();
    if (!flushed || file->error() != QFileDevice::NoError) {
        file->remove();
        throw UpdateFailure(UpdateFailure::Case::cannotSave);
    }
    QFile::remove(*destination);
    if (!QFile::rename(partPath(*destination), *destination)) {
        QFile::remove(partPath(*destination));
        throw UpdateFailure(UpdateFailure::Case::cannotSave);
    }
    co_return {};
}

QCoro::Task<HttpsUpdateNetwork::Hop> HttpsUpdateNetwork::once(QUrl at, QUrl asked, QFile* file,
                                                              Progress progress, CancelToken token)
{
    auto job = std::make_shared<Job>();
    QNetworkRequest request(at);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_ssl) {
        m_ssl = QSslConfiguration::defaultConfiguration();
        if (!m_options.extraRoots.isEmpty())
            m_ssl->addCaCertificates(m_options.extraRoots);
        m_ssl->setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    request.setSslConfiguration(*m_ssl);

    const std::shared_ptr<ContinuousClock> clock = m_options.clock;
    job->lastActivity = clock->now();
    QNetworkReply* reply = m_manager.get(request);
    job->reply = reply;
    // Every connection to the reply goes through this context, which goes before the job does: no
    // handler may hold the job, or the reply's last signal could free it under Qt's own feet.
    QObject context;
    Job* const j = job.get();
    const auto touch = [j, clock] { j->lastActivity = clock->now(); };

    const qint64 downloadLimit = m_options.downloadLimit;
    const qint64 textLimit = m_options.textLimit;
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, &context, [job = j, asked, file, downloadLimit, touch] {
            touch();
            if (!job->reply || isRedirect(*job->reply))
                return;
            const int status = statusOf(*job->reply);
            if (status != 200) {
                job->stop(failureForStatus(status, asked));
                return;
            }
            bool ok = false;
            const qint64 length = job->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            if (ok && length >= 0) {
                job->announced = length;
                if (file && length > downloadLimit)
                    job->stop(UpdateFailure(UpdateFailure::Case::tooBig));
            }
        });
    QObject::connect(reply, &QNetworkReply::readyRead, &context,
                     [job = j, file, textLimit, downloadLimit, progress, touch] {
                         touch();
                         if (!job->reply || job->failure || statusOf(*job->reply) != 200) {
                             if (job->reply)
                                 job->reply->readAll();
                             return;
                         }
                         const QByteArray chunk = job->reply->readAll();
                         job->written += chunk.size();
                         if (!file) {
                             if (job->written > textLimit)
                                 return job->stop(UpdateFailure(UpdateFailure::Case::tooBig));
                             job->buffer.append(chunk);
                             return;
                         }
                         if (job->written > downloadLimit)
                             return job->stop(UpdateFailure(UpdateFailure::Case::tooBig));
                         if (file->write(chunk) != chunk.size())
                             return job->stop(UpdateFailure(UpdateFailure::Case::cannotSave));
                         if (progress)
                             progress(job->written,
                                      job->announced && *job->announced > 0 ? job->announced : std::nullopt);
                     });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &context, [touch](qint64, qint64) { touch(); });
    QObject::connect(reply, &QNetworkReply::finished, &context, [j] { j->ended.setSoon(); });
    QObject::connect(reply, &QObject::destroyed, &context, [j] { j->ended.setSoon(); });
    CancelRegistration onCancel(token, &context, [job = j] {
        job->cancelled = true;
        if (job->reply)
            job->reply->abort();
    });

    QCoro::Task<void> watch = watchIdle(job, clock, m_options.idleLimit, m_options.wholeLimit);
    co_await job->ended.wait();
    job->done.cancel();
    co_await std::move(watch);

    const QNetworkReply::NetworkError error =
        job->reply ? job->reply->error() : QNetworkReply::OperationCanceledError;
    const int status = job->reply ? statusOf(*job->reply) : 0;
    std::optional<QUrl> redirect;
    if (job->reply && isRedirect(*job->reply))
        redirect = job->reply->url().resolved(QUrl::fromEncoded(job->reply->rawHeader("Location")));
    if (job->reply)
        job->reply->deleteLater();
    if (job->cancelled && !job->failure)
        throw CancellationError();
    if (!job->failure && redirect && error == QNetworkReply::NoError)
        co_return Hop{.redirect = redirect, .body = {}};
    if (!job->failure) {
        if (error != QNetworkReply::NoError)
            job->failure = UpdateFailure::from(error);
        else if (status != 200)
            job->failure = failureForStatus(status, asked);
        else if (job->announced && job->written != *job->announced)
            // A connection closed mid-body can end as if complete; the announced length tells.
            job->failure = UpdateFailure(UpdateFailure::Case::offline);
    }
    if (job->failure)
        throw *job->failure;
    co_return Hop{.redirect = std::nullopt, .body = std::move(job->buffer)};
}

} // namespace RcloneKit
