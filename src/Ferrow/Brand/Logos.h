#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

class QSvgRenderer;

namespace Ferrow {

// The service logos: one "<name>.svg" per logo in the logo folder, each read from disk once and
// shared by every mark that shows it. Only a good load is kept, so a file added while the program
// runs appears the next time a mark is drawn, and one deleted stays shown. Main thread only.
class Logos final {
public:
    explicit Logos(std::optional<QString> folder);
    Logos(const Logos&) = delete;
    Logos& operator=(const Logos&) = delete;

    // The logos of this process: the install's, then FR_LOGOS, then (debug builds) the source tree.
    static Logos& standard();

    const std::optional<QString>& folder() const { return m_folder; }
    // The loaded logo, or null when there is none that draws (missing, unreadable, no width).
    QSvgRenderer* image(const QString& name);

private:
    std::optional<QString> m_folder;
    QHash<QString, std::shared_ptr<QSvgRenderer>> m_cache;
};

} // namespace Ferrow
