#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace RcloneKit {
class TransferJob;
}

namespace Ferrow {

// What the launcher entry shows: how many problems wait (a badge) and, while transfers run, how far
// they have come together (a bar). Equal states show alike, so an unchanged one is never sent again.
struct DockState {
    // The problem count; 0 shows no badge.
    qint64 count = 0;
    // The badge text, grouped as "1,234"; none for no badge.
    std::optional<QString> badge;
    // The share of the running transfers done, 0 to 1; none while nothing runs.
    std::optional<double> progress;

    // Files checked of those to check, for an upload task that verifies what it sent.
    struct Check {
        qint64 done = 0;
        qint64 total = 0;
    };
    // From the problem count, the queue's jobs and the checks of verifying upload tasks: running jobs
    // make the bar, and while none runs a task's check keeps it going, so the bar does not vanish
    // between a task's last file and its verdict.
    static DockState of(int problemCount, const QList<std::shared_ptr<RcloneKit::TransferJob>>& jobs,
                        const QList<Check>& checks = {});

    bool operator==(const DockState&) const = default;
};

// The launcher entry of Ferrow on this desktop: the window icon redrawn with the badge and the bar,
// and the LauncherEntry signal that docks and task bars read for the application's entry (AppId),
// sent only when the state changed. Without a session bus only the icon follows.
class DockTile final {
public:
    static constexpr auto objectPath = "/com/canonical/unity/launcherentry/ferrow";

    // `window` gets the drawn icon; `base` is the icon drawn under the badge and bar (none: the bar
    // alone).
    DockTile(std::optional<QDBusConnection> bus, QWidget* window, QIcon base = {});

    // Sends `state` when it differs from the one shown last; true when it did.
    bool update(const DockState& state);
    const DockState& shown() const { return m_shown; }

    // The tile drawn at `side` pixels: the base icon filling it, the bar along its foot, the badge at
    // its top right corner.
    static QImage draw(const DockState& state, const QIcon& base, int side = 128);

private:
    std::optional<QDBusConnection> m_bus;
    QPointer<QWidget> m_window;
    QIcon m_base;
    DockState m_shown;
};

} // namespace Ferrow
