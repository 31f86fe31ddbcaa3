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

    // From the problem count and the queue's jobs: only running jobs make the bar.
    static DockState of(int problemCount, const QList<std::shared_ptr<RcloneKit::TransferJob>>& jobs);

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
