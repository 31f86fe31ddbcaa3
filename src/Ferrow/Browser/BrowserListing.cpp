// Listing the open place: the cache, the generation guard, the slow flag and the failure words.

#include "Ferrow/Browser/BrowserModel.h"

#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Setup/KnownHosts.h"

namespace Ferrow {

using namespace RcloneKit;

namespace {

constexpr auto kSlowAfter = std::chrono::milliseconds(250);

qint64 millisecondsSince(qint64 startedNs, qint64 nowNs)
{
    return std::max<qint64>(0, (nowNs - startedNs) / 1'000'000);
}

} // namespace

void BrowserModel::load(RemoteLocation place, bool fromMemory)
{
    m_loadCancel.cancel();
    m_loadCancel = CancelToken();
    if (!fromMemory) {
        // A fresh listing sizes its folders again, and those of its unfolded folders; sizes of
        // places elsewhere stay.
        QSet<RemoteLocation> relisted{place};
        const auto unfoldedIn = [&](const QList<RemoteEntry>& list) {
            for (const RemoteEntry& entry : list)
                if (entry.isDir && m_unfolded.contains(entry.id))
                    relisted.insert(entry.location);
        };
        unfoldedIn(m_entries);
        for (const QList<RemoteEntry>& children : std::as_const(m_inside))
            unfoldedIn(children);
        for (auto it = m_sizeCache.begin(); it != m_sizeCache.end();) {
            const auto parent = it.key().parent();
            if (parent && relisted.contains(*parent))
                it = m_sizeCache.erase(it);
            else
                ++it;
        }
    }
    ++m_generation;
    if (fromMemory) {
        update(m_failure, std::optional<RcloneError>());
        const auto cached = m_cache.constFind(place);
        if (cached != m_cache.cend()) {
            m_entries = *cached;
            emit changed();
            update(m_phase, Phase::loaded());
        } else {
            m_entries.clear();
            m_more = 0;
            emit changed();
            update(m_phase, Phase::loading());
        }
    }
    const quint64 generation = m_generation;
    update(m_refreshing, true);
    update(m_slow, false);

    m_slowCancel.cancel();
    m_slowCancel = CancelToken();
    m_tasks.start(watchSlow(generation, m_slowCancel));

    rearrange();

    if (m_side == Side::remote && !m_app.service()) {
        update(m_phase, Phase::failed(RcloneError::notInstalled().errorDescription()));
        update(m_refreshing, false);
        update(m_slow, false);
        return;
    }
    m_tasks.start(runListing(place, generation, fromMemory, nowNs(), m_loadCancel));
}

QCoro::Task<void> BrowserModel::watchSlow(quint64 generation, CancelToken token)
{
    QPointer<BrowserModel> self(this);
    ContinuousClock& clock = m_app.clock();
    const bool reached = co_await clock.sleepFor(kSlowAfter, token);
    if (!self || !reached || token.isCancelled())
        co_return;
    if (m_generation == generation && m_refreshing)
        update(m_slow, true);
}

QCoro::Task<void> BrowserModel::runListing(RemoteLocation place, quint64 generation, bool fromMemory,
                                           qint64 startedNs, CancelToken token)
{
    QPointer<BrowserModel> self(this);
    QList<RemoteEntry> entries;
    qint64 more = 0;
    std::exception_ptr error;
    try {
        if (m_side == Side::local) {
            LocalFolder::Listing listing = co_await m_listers.local(place, m_app.clock());
            entries = std::move(listing.entries);
            more = listing.more;
        } else {
            const std::optional<RcloneService> service = m_app.service();
            if (!service)
                throw RcloneError::notInstalled();
            entries = co_await m_listers.remote(*service, place, token);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (error) {
        if (token.isCancelled() || generation != m_generation)
            co_return;
        if (const auto failure = listingFailure(error, place))
            applyFailure(place, *failure, startedNs);
        co_return;
    }
    if (generation != m_generation)
        co_return;
    applyListing(place, std::move(entries), more, fromMemory, startedNs);
}

void BrowserModel::applyListing(const RemoteLocation& place, QList<RemoteEntry> entries, qint64 more,
                                bool fromMemory, qint64 startedNs)
{
    Journal::debug(
        JournalArea::browse, QStringLiteral("listed"),
        {{QStringLiteral("place"), JournalValue::location(journalForm(place))},
         {QStringLiteral("entries"), JournalValue::integer(entries.size())},
         {QStringLiteral("ms"), JournalValue::integer(millisecondsSince(startedNs, nowNs()))},
         {QStringLiteral("from_mem"), JournalValue::boolean(fromMemory && m_cache.contains(place))}});
    if (m_cache.size() > cachedPlaces)
        m_cache.clear();
    m_cache.insert(place, entries);
    const qsizetype count = entries.size();
    m_entries = std::move(entries);
    m_more = more;
    emit changed();
    update(m_phase, Phase::loaded());
    update(m_failure, std::optional<RcloneError>());
    m_lastFailure.reset();
    if (m_side == Side::remote)
        m_app.noteSignInWorks(place.remote);
    update(m_refreshing, false);
    update(m_slow, false);
    update(m_settling, count > arrangeInPlaceUpTo);
    rearrange();
    relistUnfolded();
    calculateSizes();
}

std::optional<BrowserModel::ListingFailure> BrowserModel::listingFailure(std::exception_ptr error,
                                                                         const RemoteLocation& at)
{
    try {
        std::rethrow_exception(error);
    } catch (const RcloneError& e) {
        if (e.is<RcloneError::Cancelled>())
            return std::nullopt;
        RcloneError shown = e;
        if (e.is<RcloneError::PasswordNeeded>()) {
            m_app.askForConfigPassword(false);
        } else if (e.is<RcloneError::PasswordWrong>()) {
            m_app.askForConfigPassword(true);
        } else if (const auto* refused = e.as<RcloneError::ClientRefused>()) {
            m_app.noteSignInExpired(refused->remote.value_or(at.remote),
                                    AccountFailure(AccountFailure::Case::clientRefused));
        } else if (const auto* expired = e.as<RcloneError::SignInExpired>()) {
            m_app.noteSignInExpired(expired->remote.value_or(at.remote),
                                    AccountFailure(AccountFailure::Case::signedOut));
            if (!expired->remote)
                shown = RcloneError::signInExpired(at.remote);
        }
        QString words = shown.errorDescription();
        if (m_side == Side::remote)
            if (const auto facts = m_app.facts().constFind(at.remote); facts != m_app.facts().cend()) {
                const std::optional<RcloneService> service = m_app.service();
                words = KnownHosts::refusalOf(*facts, words,
                                              service ? service->settings().features : RcloneFeatures());
            }
        return ListingFailure{shown, words, shown.word()};
    } catch (const CancellationError&) {
        return std::nullopt;
    } catch (const LocalFolderError& e) {
        return ListingFailure{std::nullopt, e.words(), QStringLiteral("mac_folder")};
    } catch (const std::exception& e) {
        const QString word = m_side == Side::local ? QStringLiteral("mac_folder") : QStringLiteral("error");
        Q_UNUSED(e);
        return ListingFailure{std::nullopt, QStringLiteral("Ferrow could not open this folder."), word};
    } catch (...) {
        const QString word = m_side == Side::local ? QStringLiteral("mac_folder") : QStringLiteral("error");
        return ListingFailure{std::nullopt, QStringLiteral("Ferrow could not open this folder."), word};
    }
}

void BrowserModel::applyFailure(const RemoteLocation& place, const ListingFailure& failure, qint64 startedNs)
{
    const QString key = journalForm(place) + QLatin1Char(' ') + failure.word;
    const bool again = m_lastFailure == key;
    Journal::log(again ? JournalLevel::info : JournalLevel::warning, JournalArea::browse,
                 QStringLiteral("list_failed"),
                 {{QStringLiteral("place"), JournalValue::location(journalForm(place))},
                  {QStringLiteral("cause"), JournalValue::word(failure.word)},
                  {QStringLiteral("ms"), JournalValue::integer(millisecondsSince(startedNs, nowNs()))},
                  {QStringLiteral("err"), JournalValue::message(failure.sentence)},
                  {QStringLiteral("again"), JournalValue::boolean(again)}});
    m_lastFailure = key;
    update(m_failure, failure.error);
    update(m_phase, Phase::failed(failure.sentence));
    update(m_refreshing, false);
    update(m_slow, false);
}

} // namespace Ferrow
