#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Uploads/UploadSheetHost.h"
#include "RcloneKit/Async/CancelToken.h"
#include "RcloneKit/Remotes/Remote.h"
#include "RcloneKit/Transfer/LocalItem.h"
#include "RcloneKit/Transfer/MeterFigures.h"

#include <QDateTime>
#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <optional>

class QTimer;
class QVBoxLayout;

namespace Ferrow {

// Whether an upload of a size fits what is left of an account's daily limit: it fits, it is bigger
// than what is left, or it fits but the service already said stop today.
struct QuotaVerdict {
    enum class Case { stopped, fits, tooBig };
    Case is = Case::fits;
    // When the service said stop (stopped only).
    QDateTime stopAt;

    // None while the size is not known. `figures` none: nothing counted, so the whole cap is left.
    static std::optional<QuotaVerdict> of(std::optional<qint64> size,
                                          const std::optional<RcloneKit::MeterFigures>& figures, qint64 cap);
    QString words(qint64 size, const QDateTime& now,
                  const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    QString icon() const;
    bool operator==(const QuotaVerdict&) const = default;
};

// What the preview shows of the destination's account at one moment.
struct QuotaFigures {
    qint64 cap = 0;
    std::optional<RcloneKit::AccountIdentity> identity;
    QString title;
    std::optional<RcloneKit::MeterFigures> figures;

    static QuotaFigures of(const QuotaHost& host, const RcloneKit::Remote& remote, const QDateTime& now);
};

// The daily-limit preview of the upload sheet: the account's meter (or what little is counted) and a
// verdict on whether this upload fits. The items are measured off the main thread; a newer item list
// cancels the walk under way and a result for an older list is dropped. It redraws every 30 seconds.
class QuotaPreview final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuotaPreview)

public:
    // Measures the items away from the main thread; a cancelled walk may stop early, and its result
    // is not used.
    using Measure = std::function<QFuture<qint64>(QList<RcloneKit::LocalItem>, RcloneKit::CancelToken)>;
    static Measure snapshotMeasure();
    // What a picture shows instead of measuring.
    static constexpr qint64 kPictureSize = 82'400'000'000;

    QuotaPreview(const ViewEnv& env, const QuotaHost& host, RcloneKit::Remote remote,
                 QList<RcloneKit::LocalItem> items, Measure measurer = snapshotMeasure(),
                 QWidget* parent = nullptr);
    ~QuotaPreview() override;

    void setItems(const QList<RcloneKit::LocalItem>& items);
    void setZone(const QTimeZone& zone);
    // Draws again from the figures of now.
    void redraw();

    const RcloneKit::Remote& remote() const { return m_remote; }
    std::optional<qint64> size() const { return m_size; }
    // The verdict line's text ("Counting the files" while measuring); none without items.
    std::optional<QString> verdictText() const { return m_verdictText; }
    std::optional<QuotaVerdict> verdict() const { return m_verdict; }
    // The line of an account with nothing counted; none while a meter shows.
    std::optional<QString> nothingCountedText() const { return m_nothingText; }
    bool showsMeter() const { return m_showsMeter; }

private:
    void measure();

    ViewEnv m_env;
    const QuotaHost& m_host;
    RcloneKit::Remote m_remote;
    QList<RcloneKit::LocalItem> m_items;
    Measure m_measure;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    std::optional<qint64> m_size;
    std::optional<RcloneKit::CancelToken> m_walk;
    QPointer<QFutureWatcher<qint64>> m_watcher;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
    QTimer* m_timer = nullptr;
    std::optional<QString> m_verdictText;
    std::optional<QuotaVerdict> m_verdict;
    std::optional<QString> m_nothingText;
    bool m_showsMeter = false;
};

} // namespace Ferrow
