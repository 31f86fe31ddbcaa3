#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "RcloneKit/StatusLink/StatusLinkStore.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace Ferrow {

class BrandField;
class BrandLabel;
class CapsButton;
class SheetFrame;
class StatusLinkModel;
class UploadTask;

// The words the link views show.
namespace ShareWords {
// The link's name, or "Link " and its row number when it has none.
QString title(const RcloneKit::StoredStatusLink& link, int number);
// "Live", "Cancel pending", "Ended".
QString state(RcloneKit::StatusLinkState state);
} // namespace ShareWords

// One link of the share sheet: its title, its state, Copy and Cancel.
class ShareLinkRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShareLinkRow)

public:
    ShareLinkRow(const ViewEnv& env, const RcloneKit::StoredStatusLink& link, int number,
                 QWidget* parent = nullptr);

    const RcloneKit::StoredStatusLink& link() const { return m_link; }
    BrandLabel* titleLabel() const { return m_title; }
    BrandLabel* stateLabel() const { return m_state; }
    CapsButton* copyButton() const { return m_copy; }
    CapsButton* cancelButton() const { return m_cancel; }
    // The Copy button says "Copied" while the link was just copied.
    void setCopied(bool copied);

signals:
    void copyPressed();
    void cancelPressed();

private:
    RcloneKit::StoredStatusLink m_link;
    BrandLabel* m_title = nullptr;
    BrandLabel* m_state = nullptr;
    CapsButton* m_copy = nullptr;
    CapsButton* m_cancel = nullptr;
};

// The sheet in which the user makes, copies and cancels the status links of one upload. It keeps only
// the name typed for the next link and which link was just copied; everything else it reads from the
// model each time the model or the upload changes. What it starts (a make, a copy and its short
// "Copied") belongs to the model, so closing the sheet stops none of it.
class ShareStatusSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShareStatusSheet)

public:
    static constexpr int kWidth = 520;
    // The most links stacked as they are; more scroll in a list this high.
    static constexpr int kStackedLinks = 6;
    static constexpr int kListHeight = 271;
    static constexpr int kNameLength = 60;
    // How long a copied link's button says "Copied".
    static constexpr std::chrono::milliseconds kCopiedFor{1500};

    // The sheet in its frame over `window`. Done, Escape and the upload or the model going away close
    // it; `closed` runs once when it has gone, however it went.
    static SheetFrame* make(const ViewEnv& env, UploadTask& task, StatusLinkModel& links, QWidget* window,
                            std::function<void()> closed = {});

    ShareStatusSheet(const ViewEnv& env, UploadTask& task, StatusLinkModel& links,
                     std::function<void()> close, QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    // As typing does: a name longer than 60 characters is cut back to its first 60.
    void setName(const QString& name);
    const std::optional<QString>& copied() const { return m_copied; }

    // Makes a link with the typed name, unless none can be made now (Return in the field does the
    // same).
    void makeLink();
    void copyLink(const RcloneKit::StoredStatusLink& link);
    void cancelLink(const RcloneKit::StoredStatusLink& link);

    BrandLabel* uploadName() const { return m_upload; }
    BrandField* nameField() const { return m_field; }
    CapsButton* createButton() const { return m_create; }
    CapsButton* doneButton() const { return m_done; }
    // The problem row, shown only after a failed make for this upload.
    QWidget* problemRow() const { return m_problemRow; }
    BrandLabel* problemLabel() const { return m_problem; }
    QList<ShareLinkRow*> rows() const { return m_rows; }
    // The scrolling list, present only with more links than stack.
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    void follow();
    void placeRows(const QList<RcloneKit::StoredStatusLink>& links);
    void setCopied(std::optional<QString> id);
    void close();

    ViewEnv m_env;
    QPointer<UploadTask> m_task;
    QPointer<StatusLinkModel> m_links;
    std::function<void()> m_close;
    QString m_name;
    std::optional<QString> m_copied;
    QList<RcloneKit::StoredStatusLink> m_shown;
    bool m_placed = false;
    QVBoxLayout* m_column = nullptr;
    BrandLabel* m_upload = nullptr;
    BrandField* m_field = nullptr;
    CapsButton* m_create = nullptr;
    QWidget* m_problemRow = nullptr;
    BrandLabel* m_problem = nullptr;
    QWidget* m_list = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<ShareLinkRow*> m_rows;
    CapsButton* m_done = nullptr;
};

} // namespace Ferrow
