/*
 * Shows whether a planned upload fits into what is left of an account's daily limit. measure() has
 * the files' sizes added up on a worker thread, and redraw() rebuilds the visible body from that
 * size, the host's figures and the current time. QuotaFigures gathers what the host knows about
 * the account, and QuotaVerdict turns size and figures into a case with its words and icon. A new
 * list cancels the running count, and a late result of an older list is dropped. Outside snapshots
 * a timer redraws the body, so times and figures stay current.
 */
#include "Ferrow/Uploads/QuotaPreview.h"

#include "Ferrow/Brand/BrandLabel.h"
#include "Ferrow/Brand/Fonts.h"
#include "Ferrow/Brand/Frames.h"
#include "Ferrow/Brand/Glyph.h"
#include "Ferrow/Brand/HelpTipCenter.h"
#include "Ferrow/Brand/NameFitting.h"
#include "Ferrow/Brand/Palette.h"
#include "Ferrow/Rack/MeterWell.h"
#include "RcloneKit/Remotes/RemoteDirectory.h"
#include "RcloneKit/Transfer/FolderSnapshot.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;
using RcloneKit::LocalItem;
using RcloneKit::MeterFigures;

namespace Ferrow {

namespace {

// The meter well and both forms of the verdict box share this width, so their edges line up.
constexpr int kWidth = 298;
// Wrapping texts take the lines they need.
constexpr int kAnyLines = 20;

// Adds up the file sizes on the global thread pool and returns at once. A cancelled walk still
// delivers whatever total it reached, so the receiver has to check the token before using the
// number.
QFuture<qint64> measureBySnapshot(QList<LocalItem> items, RcloneKit::CancelToken token)
{
    // A QPromise can be moved but not copied. The shared pointer lets the pool's task hold it and
    // keeps it alive until the result is in.
    auto promise = std::make_shared<QPromise<qint64>>();
    QFuture<qint64> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, items = std::move(items), token = std::move(token)] {
        qint64 total = 0;
        for (const auto& entry : RcloneKit::FolderSnapshot::take(items, &token).files)
            total += entry.size;
        promise->addResult(total);
        promise->finish();
    });
    return future;
}

void tip(const ViewEnv& env, QWidget& widget, const QString& text)
{
    // Without a tip center the widget simply gets no tip. The text is captured by value, because
    // it is asked for after this function has returned.
    if (!env.tips)
        return;
    const TipText said{text, std::nullopt, TipSide::below};
    env.tips->attach(widget, [said]() -> std::optional<TipText> { return said; });
}

// A box cut to the brand's rounded rectangle, filled or clear.
class RoundBox final : public QWidget {
public:
    RoundBox(std::optional<QColor> fill, QWidget* parent) : QWidget(parent), m_fill(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Without a fill nothing is painted, and the box serves just as a container of fixed width
        // around the meter.
        if (!m_fill)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, *m_fill);
    }

private:
    std::optional<QColor> m_fill;
};

// Adds a box of the preview's fixed width at the left of a column. A column asks the height of a
// widget it aligns at the column's whole width, so a text that wraps inside the narrower box would
// be counted in fewer lines than it takes, and the sheet fitted short; a row asks each of its parts
// at the width it gives it.
void addAtLeft(QVBoxLayout& column, QWidget* box)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(box);
    row->addStretch(1);
    column.addLayout(row);
}

// A glyph of size 13 whose widget is fixed to the glyph's frame, so a row cannot stretch it and
// its centre stays the centre of the drawing.
class SmallGlyph final : public QWidget {
public:
    SmallGlyph(QString name, QColor color, QWidget* parent)
        : QWidget(parent), m_name(std::move(name)), m_color(std::move(color))
    {
        setFixedSize(Glyph::frame(13).toSize());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Glyph::paint(painter, QRectF(rect()).center(), m_name, 13, m_color);
    }

private:
    QString m_name;
    QColor m_color;
};

} // namespace

// --- QuotaVerdict

std::optional<QuotaVerdict> QuotaVerdict::of(std::optional<qint64> size,
                                             const std::optional<MeterFigures>& figures, qint64 cap)
{
    // No size means the count is still running, which the preview shows as "Counting the files".
    if (!size)
        return std::nullopt;
    // Use can pass the cap, as the last file is allowed to finish: a cap of 750 with 760 used
    // leaves 0, not -10. Without figures the whole cap counts as left.
    const qint64 left = figures ? std::max<qint64>(0, figures->cap - figures->used) : cap;
    const std::optional<QDateTime> stop = figures ? figures->stopAt : std::nullopt;
    // Size is judged before the stop, so an upload that is too big says so even while a stop is
    // set. An exact match is not too big: with a cap of 750 and 700 used, 50 passes and 51 does
    // not.
    if (left < *size)
        return QuotaVerdict{Case::tooBig, {}};
    if (!stop)
        return QuotaVerdict{Case::fits, {}};
    return QuotaVerdict{Case::stopped, *stop};
}

// The size is passed in because the verdict keeps only its case and, for a stop, the time. That
// time is read in the stopped case alone.
QString QuotaVerdict::words(qint64 size, const QDateTime& now, const QTimeZone& zone) const
{
    const QString gb = RcloneKit::Readout::gb(size);
    switch (is) {
    case Case::fits:
        return u"This upload is "_s + gb + u" and fits."_s;
    case Case::tooBig:
        return u"This upload is "_s + gb +
               u", more than is left. The file that passes the limit still finishes, then Google stops."_s;
    case Case::stopped:
        return u"This upload is "_s + gb + u". Google said stop "_s +
               RcloneKit::DayClock::stopWhen(stopAt, now, zone) + u", so this one may be refused too."_s;
    }
    return {};
}

QString QuotaVerdict::icon() const
{
    return is == Case::fits ? u"checkmark.circle.fill"_s : u"exclamationmark.triangle.fill"_s;
}

// --- QuotaFigures

QuotaFigures QuotaFigures::of(const QuotaHost& host, const RcloneKit::Remote& remote, const QDateTime& now)
{
    QuotaFigures f;
    // A remote type without a daily limit counts as a cap of 0, so without figures any upload
    // above 0 bytes is judged too big.
    f.cap = host.dailyLimit(remote.type).value_or(0);
    // The identity has to be known first: its label becomes the title and part of the key under
    // which the meter figures are looked up. Without one, the remote's own label is the title and
    // the key is made from the remote alone.
    f.identity = host.accountIdentity(remote);
    f.title = f.identity ? f.identity->label : remote.label();
    const QString key = RcloneKit::RemoteDirectory::accountKey(
        remote, f.identity ? std::optional<QString>(f.identity->label) : std::nullopt);
    f.figures = host.meterFigures(key, f.cap, now);
    return f;
}

// --- QuotaPreview

QuotaPreview::Measure QuotaPreview::snapshotMeasure()
{
    return measureBySnapshot;
}

QuotaPreview::QuotaPreview(const ViewEnv& env, const QuotaHost& host, RcloneKit::Remote remote,
                           QList<LocalItem> items, Measure measurer, QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host), m_remote(std::move(remote)), m_items(std::move(items)),
      m_measure(std::move(measurer))
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 6, 0, 0);
    m_column->setSpacing(0);
    // A snapshot must not change after it is drawn, so it gets no timer. In the running
    // application the body is redrawn every 30 seconds, since the time and the figures move on
    // while the sheet stays open.
    if (!m_env.isSnapshot) {
        m_timer = new QTimer(this);
        m_timer->setInterval(30'000);
        connect(m_timer, &QTimer::timeout, this, &QuotaPreview::redraw);
        m_timer->start();
    }
    // Also draws the first body, as measure() calls redraw() before it starts counting.
    measure();
}

QuotaPreview::~QuotaPreview()
{
    // A walk nobody waits for stops at its next folder.
    if (m_walk)
        m_walk->cancel();
}

void QuotaPreview::setItems(const QList<LocalItem>& items)
{
    // An unchanged list keeps its size or its running walk; starting over would bring the counting
    // line back for nothing.
    if (items == m_items)
        return;
    m_items = items;
    measure();
}

void QuotaPreview::setZone(const QTimeZone& zone)
{
    // The zone affects just how times are written, so the measured size stays and nothing is
    // counted again.
    m_zone = zone;
    redraw();
}

// Starts the count over for the present list. The old walk, watcher and size are let go first, so
// that nothing of the former list can reach the new drawing.
void QuotaPreview::measure()
{
    if (m_walk)
        m_walk->cancel();
    m_walk.reset();
    if (m_watcher)
        m_watcher->deleteLater();
    m_watcher = nullptr;
    m_size.reset();
    // Drawn before the early return, so an emptied list loses its verdict at once and a new list
    // shows that it is being counted.
    redraw();
    if (m_items.isEmpty() || m_env.isSnapshot || !m_measure)
        return;
    // The token is copied three ways: m_walk cancels the walk, the measurer watches for that, and
    // the handler below checks it before taking the size.
    const RcloneKit::CancelToken token;
    m_walk = token;
    // Each walk has a watcher of its own, let go when a newer list comes: an older list's size is
    // never written.
    auto* watcher = new QFutureWatcher<qint64>(this);
    m_watcher = watcher;
    connect(watcher, &QFutureWatcher<qint64>::finished, this, [this, watcher, token] {
        watcher->deleteLater();
        // An older watcher no longer equals m_watcher, and a cancelled walk may have stopped
        // partway. A future can also finish without any result, and asking it for one would then
        // be an error.
        if (watcher != m_watcher || token.isCancelled() || watcher->future().resultCount() < 1)
            return;
        m_watcher = nullptr;
        m_walk.reset();
        m_size = watcher->future().result();
        redraw();
    });
    // Set after the connection, so that a future which is already finished still reaches the
    // handler.
    watcher->setFuture(m_measure(m_items, token));
}

// Works out the verdict and texts first, then builds a new body in place of the old one. Nothing
// is updated in place, so a change in figures, size, time or zone takes the same path.
void QuotaPreview::redraw()
{
    const QDateTime now = m_host.now();
    const QuotaFigures f = QuotaFigures::of(m_host, m_remote, now);
    const bool hasItems = !m_items.isEmpty();
    // A snapshot does no counting, so it stands in a fixed size for the missing one. Elsewhere a
    // missing size stays missing.
    const std::optional<qint64> size =
        m_size || !m_env.isSnapshot ? m_size : std::optional<qint64>(kPictureSize);
    m_verdict = hasItems ? QuotaVerdict::of(size, f.figures, f.cap) : std::nullopt;
    m_showsMeter = f.figures.has_value();
    m_nothingText.reset();
    m_verdictText.reset();
    // Reading *size is sound here, because QuotaVerdict::of gives a verdict only when there is a
    // size.
    if (hasItems)
        m_verdictText = m_verdict ? m_verdict->words(*size, now, m_zone) : u"Counting the files"_s;

    if (m_body) {
        // deleteLater() leaves the old body alive until the event loop runs again. Hiding it now
        // takes it out of the layout, so the two bodies are never shown one above the other.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_body);

    // Builds the counting line or the finished verdict under the given parent, as it goes inside
    // the meter well when there are figures and straight into the body when there are none.
    const auto verdictLine = [&](QWidget* parent) -> QWidget* {
        if (!m_verdict) {
            auto* box = new QWidget(parent);
            auto* row = new QHBoxLayout(box);
            row->setContentsMargins(18, 14, 18, 14);
            row->addWidget(new BrandLabel(u"Counting the files"_s,
                                          {Fonts::face(Fonts::Face::latoRegular, 13), Palette::textTertiary(),
                                           1, Cut::end, Qt::AlignLeft | Qt::AlignVCenter, 0},
                                          box));
            box->setFixedWidth(kWidth);
            return box;
        }
        // A stop warns in the plain text color and an upload that is too big in the flag color.
        // The verdict that fits is the quiet one, in secondary ink and regular weight.
        const QColor ink = m_verdict->is == QuotaVerdict::Case::stopped ? Palette::text()
                           : m_verdict->is == QuotaVerdict::Case::fits  ? Palette::textSecondary()
                                                                        : Palette::flag();
        auto* box = new RoundBox(Palette::inset(), parent);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(18, 14, 18, 14);
        row->setSpacing(8);
        // Aligned to the top so that the icon stays beside the first line when the words wrap.
        row->addWidget(new SmallGlyph(m_verdict->icon(), ink, box), 0, Qt::AlignTop);
        const QFont font = Fonts::face(
            m_verdict->is == QuotaVerdict::Case::fits ? Fonts::Face::latoRegular : Fonts::Face::latoBold, 15);
        row->addWidget(new BrandLabel(*m_verdictText,
                                      {font, ink, kAnyLines, Cut::end, Qt::AlignLeft | Qt::AlignTop, 0}, box),
                       1);
        box->setFixedWidth(kWidth);
        tip(m_env, *box,
            u"What the meter says about this upload. Google lets the file that passes the limit finish, then stops."_s);
        return box;
    };

    if (f.figures) {
        auto* well = new RoundBox(std::nullopt, m_body);
        well->setFixedWidth(kWidth);
        auto* column = new QVBoxLayout(well);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Passes on whether the account's identity is missing, since the title is then merely the
        // remote's label.
        MeterWell::Look look{f.title, *f.figures, m_host.driveDailyLimitGB(), now, !f.identity, m_zone};
        column->addWidget(new MeterWell(m_env, look, well));
        // Without items there is nothing to judge, so the meter stands alone without the dividing
        // line.
        if (hasItems) {
            column->addWidget(new Hairline(false, well));
            column->addWidget(verdictLine(well));
        }
        addAtLeft(*body, well);
    } else {
        body->setSpacing(8);
        auto* pair = new QWidget(m_body);
        auto* lines = new QVBoxLayout(pair);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        lines->addWidget(new BrandLabel(NameWrap::breakable(f.title),
                                        {Fonts::face(Fonts::Face::latoBold, 15), Palette::text(), 2,
                                         Cut::middle, Qt::AlignLeft | Qt::AlignVCenter, 0},
                                        pair));
        // Names the full cap as what is left, matching how QuotaVerdict::of counts when there are
        // no figures.
        m_nothingText = u"Nothing counted yet. "_s + RcloneKit::Readout::gbNumber(f.cap) +
                        u" GB left, as far as this app knows."_s;
        lines->addWidget(new BrandLabel(*m_nothingText,
                                        {Fonts::face(Fonts::Face::latoRegular, 15), Palette::textSecondary(),
                                         kAnyLines, Cut::end, Qt::AlignLeft | Qt::AlignVCenter, 0},
                                        pair));
        tip(m_env, *pair,
            u"How much of the day's limit this app has used for this account, and whether this upload fits."_s);
        body->addWidget(pair);
        // Goes through addAtLeft because the verdict box is narrower than the body and its words
        // can wrap.
        if (hasItems)
            addAtLeft(*body, verdictLine(m_body));
    }
}

} // namespace Ferrow
