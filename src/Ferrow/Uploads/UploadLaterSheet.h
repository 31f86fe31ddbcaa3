#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Browser/BrowserDrafts.h"
#include "Ferrow/Uploads/QuotaPreview.h"
#include "Ferrow/Uploads/UploadSheetHost.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QWidget>
#include <optional>

class QTimer;
class QVBoxLayout;

namespace Ferrow {

class BrandField;
class BrandLabel;
class BrandToggle;
class CapsButton;
class Counter;
class Segmented;
class SheetFrame;

// The words of the upload sheet, as pure functions.
namespace UploadSheetWords {
// "A folder or files on this computer", the one path, or the first path and " and 2 more".
QString source(const QList<RcloneKit::LocalItem>& items);
// "Uploads to photos:2026", or how to write a destination while nothing is typed.
QString toTip(const QString& typed);
// The settle wait in whole minutes, halves away from zero, at least 1.
int settleMinutes(double settleSeconds);
// The sign-in sentence of a remote that must be signed in again, or that needs a client ID.
QString signInWarning(const RcloneKit::Remote& remote, bool clientRefused);
} // namespace UploadSheetWords

// The sheet that sends this computer's files and folders to a remote: what goes, where to (typed as
// "remote:folder"), now or after a countdown, the upload's options, and the daily-limit preview for a
// Drive destination or a sign-in warning for a remote that must be signed in again. It edits its own
// copy of the draft; Start hands that copy to the host, Cancel drops it.
class UploadLaterSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UploadLaterSheet)

public:
    UploadLaterSheet(const ViewEnv& env, UploadSheetHost& host, UploadLaterDraft draft, int labelWidth = 100,
                     QWidget* parent = nullptr);
    ~UploadLaterSheet() override;

    // The sheet in its frame, over `window`.
    static SheetFrame* present(const ViewEnv& env, UploadSheetHost& host, const UploadLaterDraft& draft,
                               QWidget* window);

    const UploadLaterDraft& draft() const { return m_draft; }
    // The options of the chosen mode.
    const RcloneKit::UploadOptions& options() const;
    std::optional<RcloneKit::RemoteLocation> destination() const;
    std::optional<RcloneKit::Remote> limitedRemote() const;
    std::optional<RcloneKit::Remote> deadRemote() const;
    std::optional<QString> refusal() const;
    bool canStart() const;
    // The start time a countdown from `now` leads to, as shown.
    QString startsAt(const QDateTime& now) const;
    void setZone(const QTimeZone& zone);

    // What the controls do, for tests and the keyboard alike.
    void choose(UploadSheetHost::Pick pick);
    void setDestination(const QString& text);
    void setStartNow(bool now);
    void setHours(int hours);
    void setMinutes(int minutes);
    void setReport(bool on);
    void setWaitUntilQuiet(bool on);
    void setLastCheck(bool on);
    void setSettleMinutes(int minutes);
    void start();
    void cancel();

    // The chosen items, or the prompt while there are none.
    BrandLabel* sourceLabel() const { return m_draft.items.isEmpty() ? m_prompt : m_source; }
    BrandField* destinationField() const { return m_to; }
    Segmented* startChooser() const { return m_when; }
    Counter* hoursCounter() const { return m_hours; }
    Counter* minutesCounter() const { return m_minutes; }
    Counter* settleCounter() const { return m_settle; }
    BrandLabel* startsAtLabel() const { return m_startsAt; }
    CapsButton* startButton() const { return m_start; }
    CapsButton* cancelButton() const { return m_cancel; }
    BrandToggle* reportToggle() const { return m_report; }
    BrandToggle* quietToggle() const { return m_quiet; }
    BrandToggle* lastCheckToggle() const { return m_lastCheck; }
    // "Limit", "Sign-in" or none: the label of the optional row.
    std::optional<QString> optionalRow() const { return m_rowKind; }
    QuotaPreview* preview() const { return m_preview; }
    BrandLabel* signInText() const { return m_signInText; }
    CapsButton* signInButton() const { return m_signInButton; }

signals:
    void closed();

private:
    RcloneKit::UploadOptions& editedOptions();
    QWidget* field(const QString& label, const QString& icon, QWidget* content);
    void follow();
    void followRow();
    void followOptions();
    void followStart();

    ViewEnv m_env;
    UploadSheetHost& m_host;
    UploadLaterDraft m_draft;
    int m_labelWidth;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QVBoxLayout* m_column = nullptr;
    BrandLabel* m_source = nullptr;
    BrandLabel* m_prompt = nullptr;
    BrandField* m_to = nullptr;
    QWidget* m_rowSlot = nullptr;
    QVBoxLayout* m_rowColumn = nullptr;
    QWidget* m_row = nullptr;
    std::optional<QString> m_rowKind;
    std::optional<QString> m_rowRemote;
    QPointer<QuotaPreview> m_preview;
    BrandLabel* m_signInText = nullptr;
    CapsButton* m_signInButton = nullptr;
    Segmented* m_when = nullptr;
    QWidget* m_countdown = nullptr;
    Counter* m_hours = nullptr;
    Counter* m_minutes = nullptr;
    BrandLabel* m_startsAt = nullptr;
    QTimer* m_minute = nullptr;
    BrandToggle* m_report = nullptr;
    BrandToggle* m_quiet = nullptr;
    BrandToggle* m_lastCheck = nullptr;
    QWidget* m_settleRow = nullptr;
    Counter* m_settle = nullptr;
    CapsButton* m_cancel = nullptr;
    CapsButton* m_start = nullptr;
    QString m_startKey;
};

} // namespace Ferrow
