/*
 * Stands in for the real file operations in tests: each request a list makes becomes an entry in
 * calls or uploads, and no file is touched. A test sets accepts, loading and ready, drives the
 * list, then reads the records. Changing loading or ready tells nobody by itself, so
 * remotesChanged() must be called afterwards to run the callbacks that watchRemotes() kept.
 */
#pragma once

#include "Ferrow/Browser/BrowserModel.h"
#include "Ferrow/BrowserViews/PanelActions.h"

#include <QPointer>
#include <QStringList>
#include <functional>

namespace FerrowTest {

// The file operations as the lists call them, written down instead of done; uploads answer `accepts`.
class RecordingActions final : public Ferrow::PanelActions {
public:
    struct Upload {
        QList<QUrl> urls;
        std::optional<RcloneKit::RemoteLocation> into;
    };

    bool upload(Ferrow::BrowserModel&, const QList<QUrl>& urls,
                const std::optional<RcloneKit::RemoteLocation>& into) override
    {
        // Recorded before the answer is given, so an upload refused with accepts set to false can
        // still be examined.
        uploads.append({urls, into});
        return accepts;
    }
    void requestRename(Ferrow::BrowserModel&, const QList<RcloneKit::RemoteEntry>& targets) override
    {
        calls.append(QStringLiteral("rename ") + names(targets));
    }
    void requestNewFolder(Ferrow::BrowserModel&) override { calls.append(QStringLiteral("new folder")); }
    void requestDelete(Ferrow::BrowserModel&, const QList<RcloneKit::RemoteEntry>& targets) override
    {
        calls.append(QStringLiteral("delete ") + names(targets));
    }
    void download(Ferrow::BrowserModel&, const QList<RcloneKit::RemoteEntry>& targets) override
    {
        calls.append(QStringLiteral("download ") + names(targets));
    }
    bool canSignInAgain() const override { return true; }
    void signInAgain(const QString& remote) override { calls.append(QStringLiteral("sign in ") + remote); }
    bool loadingRemotes() const override { return loading; }
    bool remotesReady() const override { return ready; }
    void watchRemotes(QObject& receiver, std::function<void()> changed) override
    {
        // The receiver is held by a QPointer, which turns null when the object is destroyed; its
        // callback is then skipped.
        watchers.append({&receiver, std::move(changed)});
    }
    // What the root model does when its remotes or their readiness change.
    void remotesChanged()
    {
        // A callback must not call watchRemotes(), because adding to the list would upset this
        // loop.
        for (const auto& [receiver, changed] : std::as_const(watchers))
            if (receiver)
                changed();
    }

    // Joins in the given order: entries a and b make "rename a,b", and no entries leave "rename "
    // with nothing after it.
    static QString names(const QList<RcloneKit::RemoteEntry>& entries)
    {
        QStringList out;
        for (const auto& entry : entries)
            out.append(entry.name());
        return out.join(QLatin1Char(','));
    }

    bool accepts = true;
    bool loading = false;
    bool ready = true;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> watchers;
    QList<Upload> uploads;
    QStringList calls;
};

} // namespace FerrowTest
