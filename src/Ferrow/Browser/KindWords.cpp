/*
 * Turns kind keys into the words shown for them, through a cache that lives as long as the
 * process. A listing is reduced to its distinct keys, and each of those is looked up in the shared
 * cache first. The MIME database is asked only on a miss, and its answer is then stored for later
 * calls from any thread.
 */
#include "Ferrow/Browser/KindWords.h"

#include "RcloneKit/Listing/ListFacts.h"

#include <QMimeDatabase>
#include <mutex>

namespace Ferrow {

using namespace RcloneKit;

namespace {

std::mutex& wordsLock()
{
    static std::mutex lock;
    return lock;
}

QHash<QString, QString>& words()
{
    static QHash<QString, QString> cache{{QStringLiteral("/"), QStringLiteral("Folder")}};
    return cache;
}

QString ask(const QString& key)
{
    if (key.isEmpty())
        return QStringLiteral("Document");
    // The name is made up and matched by extension alone, so no file is opened: "pdf" is asked as
    // "name.pdf".
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("name.") + key, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("Document");
    const QString comment = type.comment();
    return comment.isEmpty() ? QStringLiteral("Document") : comment;
}

} // namespace

QString KindWords::describe(const QString& key)
{
    {
        // The lock must cover the copy of the word too, since an insert from another thread can
        // invalidate the iterator.
        std::lock_guard guard(wordsLock());
        const auto found = words().constFind(key);
        if (found != words().cend())
            return *found;
    }
    // Asked outside the lock: the system's database may take a while the first time.
    const QString word = ask(key);
    std::lock_guard guard(wordsLock());
    words().insert(key, word);
    return word;
}

QHash<QString, QString> KindWords::kinds(const QList<RemoteEntry>& entries)
{
    QHash<QString, QString> out;
    for (const RemoteEntry& entry : entries) {
        const QString key = ListFacts::kindKey(entry);
        if (!out.contains(key))
            out.insert(key, describe(key));
    }
    return out;
}

} // namespace Ferrow
