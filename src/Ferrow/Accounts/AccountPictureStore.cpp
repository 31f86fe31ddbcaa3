#include "Ferrow/Accounts/AccountPictureStore.h"

#include "Ferrow/Accounts/AccountThumbnail.h"
#include "RcloneKit/Accounts/AccountPictureRules.h"
#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Util/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <utility>

using namespace RcloneKit;
using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

constexpr qsizetype kKeyLength = 24;

bool isHexKey(QStringView text)
{
    return text.size() == kKeyLength && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
           });
}

// A file of ours never holds more than a thumbnail; anything larger was not written by us.
std::optional<QImage> readPicture(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > AccountPictureRules::maxBytes)
        return std::nullopt;
    const QByteArray bytes = file.read(AccountPictureRules::maxBytes + 1);
    if (bytes.size() > AccountPictureRules::maxBytes)
        return std::nullopt;
    QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QHash<QString, AccountPictureStore::Entry>> decodeIndex(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QHash<QString, AccountPictureStore::Entry> out;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->isObject())
            return std::nullopt;
        const QJsonObject entry = it->toObject();
        const QJsonValue mark = entry.value(u"mark"_s);
        const QJsonValue at = entry.value(u"fetchedAt"_s);
        if (!mark.isString() || !at.isDouble())
            return std::nullopt;
        out.insert(it.key(), {mark.toString(),
                              QDateTime::fromMSecsSinceEpoch(qRound64(at.toDouble() * 1000.0), Qt::UTC)});
    }
    return out;
}

struct Thumbnail {
    QByteArray png;
    QImage image;
};

} // namespace

AccountPictureStore::AccountPictureStore(Parts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts))
{
    if (!m_parts.now)
        m_parts.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_parts.allows)
        m_parts.allows = [](const QString& address) {
            return AccountPictureRules::accepted(address).has_value();
        };
    load();
}

AccountPictureStore::~AccountPictureStore() = default;

QString AccountPictureStore::filePath(const QString& name) const
{
    return QDir(*m_parts.folder).filePath(name);
}

std::optional<QString> AccountPictureStore::keyOfFile(const QString& fileName)
{
    if (!fileName.endsWith(u".png"_s) || !isHexKey(QStringView(fileName).chopped(4)))
        return std::nullopt;
    return fileName.chopped(4);
}

void AccountPictureStore::load()
{
    if (!m_parts.folder)
        return;
    const QString index = filePath(QString::fromLatin1(indexName));
    const StateFile::Contents contents = StateFile::read(index);
    std::optional<QHash<QString, Entry>> read;
    if (contents.kind == StateFile::Contents::Kind::read)
        read = decodeIndex(contents.bytes);
    // An index that is there but does not read says nothing of which pictures are still wanted: it
    // is kept aside for a look, and the pictures stay until a whole index says which may go.
    const bool damaged = !read && contents.kind != StateFile::Contents::Kind::missing;
    if (damaged) {
        const bool moved = StateFile::setAside(index).has_value();
        Journal::warning(JournalArea::account, u"pictures_unreadable"_s,
                         {{u"moved"_s, JournalValue::boolean(moved)}});
    }
    // A killed save leaves its temporary beside a picture the index may not name yet.
    QStringList held =
        StateFile::pathsOf(*StateFile::entryNamed(QLatin1StringView("<key>.png")), *m_parts.folder);
    if (read) {
        for (auto it = read->cbegin(); it != read->cend(); ++it) {
            if (!isHexKey(it.key()))
                continue;
            std::optional<QImage> image = readPicture(filePath(it.key() + u".png"_s));
            if (!image)
                continue;
            m_images.insert(it.key(), std::make_shared<const QImage>(std::move(*image)));
            m_index.insert(it.key(), it.value());
        }
    }
    held.append(index);
    StateFile::removeLeftovers(held);
    // A picture file that the index does not name stays: an index that was damaged, or rebuilt empty
    // after that, or whose key lost a character, says nothing of which pictures are still wanted.
}

void AccountPictureStore::bump()
{
    ++m_revision;
    emit changed();
}

std::shared_ptr<const QImage> AccountPictureStore::image(const QString& email) const
{
    return m_images.value(AccountPictureRules::key(email));
}

void AccountPictureStore::seed(const QImage& image, const QString& email)
{
    m_images.insert(AccountPictureRules::key(email), std::make_shared<const QImage>(image));
    bump();
}

QByteArray AccountPictureStore::indexBytes(const QHash<QString, Entry>& index)
{
    // A JSON object keeps its members sorted by name, and the compact form has no blanks.
    QJsonObject object;
    for (auto it = index.cbegin(); it != index.cend(); ++it)
        object.insert(it.key(),
                      QJsonObject{{u"fetchedAt"_s, double(it->fetchedAt.toMSecsSinceEpoch()) / 1000.0},
                                  {u"mark"_s, it->mark}});
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QList<AccountPictureStore::Want> AccountPictureStore::wanted(const QList<DetectedAccount>& accounts) const
{
    QHash<QString, std::optional<QString>> byKey;
    for (const DetectedAccount& account : accounts) {
        const QString key = AccountPictureRules::key(account.email);
        const auto found = byKey.find(key);
        if (found == byKey.end())
            byKey.insert(key, account.pictureURL);
        else if (!*found)
            *found = account.pictureURL;
    }
    QList<Want> out;
    out.reserve(byKey.size());
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        out.append({it.key(), it.value()});
    std::sort(out.begin(), out.end(), [](const Want& a, const Want& b) { return a.key < b.key; });
    return out;
}

bool AccountPictureStore::isFresh(const QString& key, const QString& address) const
{
    const auto entry = m_index.constFind(key);
    if (entry == m_index.cend() || !m_images.contains(key) ||
        entry->mark != AccountPictureRules::mark(address))
        return false;
    // A clock set back before the download counts as fresh.
    return double(entry->fetchedAt.msecsTo(m_parts.now())) / 1000.0 < maxAge;
}

QCoro::Task<void> AccountPictureStore::sync(QList<DetectedAccount> accounts, CancelToken cancel)
{
    if (m_syncing) {
        m_queued = std::move(accounts);
        co_return;
    }
    m_syncing = true;
    m_queued.reset();
    QPointer<AccountPictureStore> self(this);
    std::optional<QList<DetectedAccount>> next = std::move(accounts);
    while (next && !cancel.isCancelled()) {
        QList<DetectedAccount> list = std::move(*next);
        QCoro::Task<void> step = run(self, std::move(list), cancel);
        co_await std::move(step);
        if (!self)
            co_return;
        next = std::exchange(self->m_queued, std::nullopt);
    }
    self->m_queued.reset();
    self->m_syncing = false;
}

QCoro::Task<void> AccountPictureStore::run(QPointer<AccountPictureStore> self,
                                           QList<DetectedAccount> accounts, CancelToken cancel)
{
    const QList<Want> wants = self->wanted(accounts);
    for (const Want& want : wants) {
        if (!self || cancel.isCancelled())
            co_return;
        if (!want.address)
            continue;
        const QString address = *want.address;
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty() || !self->m_parts.allows(address) ||
            self->isFresh(want.key, address) || !self->m_parts.fetcher)
            continue;
        const std::shared_ptr<AccountPictureFetcher> fetcher = self->m_parts.fetcher;
        const std::optional<QByteArray> data = co_await fetcher->fetch(address, cancel);
        if (!self || cancel.isCancelled())
            co_return;
        if (!data)
            continue;
        auto make = [bytes = *data]() -> std::optional<Thumbnail> {
            std::optional<QByteArray> png = AccountThumbnail::normalized(bytes);
            if (!png)
                return std::nullopt;
            QImage image = QImage::fromData(*png, "PNG");
            if (image.isNull())
                return std::nullopt;
            return Thumbnail{std::move(*png), std::move(image)};
        };
        const std::optional<Thumbnail> thumbnail = co_await runOffMain(std::move(make));
        if (!self)
            co_return;
        if (!thumbnail)
            continue;
        self->m_images.insert(want.key, std::make_shared<const QImage>(thumbnail->image));
        self->m_index.insert(want.key, {AccountPictureRules::mark(address), self->m_parts.now()});
        self->bump();
        if (self->m_parts.folder) {
            auto save = [path = self->filePath(want.key + u".png"_s), png = thumbnail->png] {
                // A failed write leaves the picture in memory and in the index.
                return !StateFile::write(path, png).has_value();
            };
            co_await runOffMain(std::move(save));
        }
    }
    if (!self)
        co_return;
    QSet<QString> keys;
    for (const Want& want : wants)
        keys.insert(want.key);
    QStringList dropped;
    // Only a picture the index names (read from it or stored by a run) has a file of its own to go.
    QStringList named;
    for (auto it = self->m_images.begin(); it != self->m_images.end();) {
        if (keys.contains(it.key())) {
            ++it;
            continue;
        }
        dropped.append(it.key());
        if (self->m_index.remove(it.key()) > 0)
            named.append(it.key());
        it = self->m_images.erase(it);
    }
    if (!dropped.isEmpty())
        self->bump();
    if (!self->m_parts.folder)
        co_return;
    QStringList gone;
    for (const QString& key : named)
        gone.append(self->filePath(key + u".png"_s));
    auto write = [gone, index = self->filePath(QString::fromLatin1(indexName)),
                  bytes = indexBytes(self->m_index)] {
        for (const QString& path : gone)
            QFile::remove(path);
        return !StateFile::write(index, bytes).has_value();
    };
    co_await runOffMain(std::move(write));
}

} // namespace Ferrow
