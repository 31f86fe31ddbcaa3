#include "Ferrow/Window/DockTile.h"

#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Services/AppId.h"
#include "RcloneKit/Transfer/TransferJob.h"
#include "RcloneKit/Util/Format.h"

#include <QDBusMessage>
#include <QPainter>
#include <QPainterPath>
#include <QVariantMap>
#include <QWidget>
#include <algorithm>
#include <cmath>

using namespace RcloneKit;

namespace Ferrow {

DockState DockState::of(int problemCount, const QList<std::shared_ptr<TransferJob>>& jobs,
                        const QList<Check>& checks)
{
    DockState state;
    if (problemCount >= 1) {
        state.count = problemCount;
        state.badge = Format::number(problemCount);
    }
    QList<TransferStats> running;
    for (const auto& job : jobs)
        if (job && job->state().is == TransferJob::State::Case::running)
            running.append(job->stats());
    if (running.isEmpty()) {
        if (checks.isEmpty())
            return state;
        qint64 done = 0;
        qint64 total = 0;
        for (const Check& check : checks) {
            done += std::clamp<qint64>(check.done, 0, std::max<qint64>(check.total, 0));
            total += std::max<qint64>(check.total, 0);
        }
        state.progress = total >= 1 ? double(done) / double(total) : 0.0;
        return state;
    }
    const TransferFigures sum = TransferFigures::adding(running);
    double share = 0;
    if (sum.totalBytes >= 1) {
        share = double(sum.bytes) / double(sum.totalBytes);
        if (std::isnan(share) || share < 0)
            share = 0;
        else if (share >= 1)
            share = 1;
    }
    state.progress = share;
    return state;
}

DockTile::DockTile(std::optional<QDBusConnection> bus, QWidget* window, QIcon base)
    : m_bus(std::move(bus)), m_window(window), m_base(std::move(base))
{}

bool DockTile::update(const DockState& state)
{
    if (state == m_shown)
        return false;
    if (m_bus && m_bus->isConnected()) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                         QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                         QStringLiteral("Update"));
        QVariantMap properties;
        properties.insert(QStringLiteral("count"), QVariant::fromValue<qint64>(state.count));
        properties.insert(QStringLiteral("count-visible"), state.badge.has_value());
        properties.insert(QStringLiteral("progress"), state.progress.value_or(0.0));
        properties.insert(QStringLiteral("progress-visible"), state.progress.has_value());
        signal << AppId::launcherUri() << properties;
        m_bus->send(signal);
    }
    if (m_window) {
        // The plain icon comes back whole once nothing is to be shown.
        if (!state.badge && !state.progress)
            m_window->setWindowIcon(m_base);
        else
            m_window->setWindowIcon(QIcon(QPixmap::fromImage(draw(state, m_base))));
    }
    m_shown = state;
    return true;
}

QImage DockTile::draw(const DockState& state, const QIcon& base, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal W = side;
    const qreal H = side;
    if (!base.isNull())
        base.paint(&painter, QRect(0, 0, side, side));
    // The bar's geometry is given bottom-up; the image's rows run top-down.
    if (state.progress) {
        const qreal h = std::max(0.08 * H, 6.0);
        const qreal x = 0.14 * W;
        const qreal w = W - 2 * x;
        const qreal yUp = 0.10 * H;
        const QRectF track(x, H - yUp - h, w, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::inset());
        painter.drawRoundedRect(track, h / 2, h / 2);
        const double p = *state.progress;
        qreal f = (std::isnan(p) || p < 0) ? 0 : (p >= 1 ? w : w * p);
        f = std::max(f, h);
        painter.setBrush(Palette::motion());
        painter.drawRoundedRect(QRectF(x, track.y(), f, h), h / 2, h / 2);
    }
    if (state.badge) {
        QFont font = Fonts::face(Fonts::Face::latoBold, 0.22 * H);
        const QFontMetricsF metrics(font);
        const qreal height = 0.34 * H;
        const qreal width = std::max(height, metrics.horizontalAdvance(*state.badge) + 0.18 * H);
        const QRectF pill(std::max(0.0, W - width), 0, std::min(width, W), height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::flag());
        painter.drawRoundedRect(pill, height / 2, height / 2);
        painter.setPen(Palette::text());
        painter.setFont(font);
        painter.drawText(pill, Qt::AlignCenter, *state.badge);
    }
    return image;
}

} // namespace Ferrow
