#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/Diagnostics/FeedbackBox.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace RcloneKit {
class TaskOwner;
}

namespace Ferrow {

class BrandField;
class BrandLabel;
class CapsButton;
class SheetFrame;

// The one-line result of a send beside the sheet's buttons: nothing while typing or sending, a check
// mark and "Sent", or a warning sign and the failure's sentence on at most two lines. The corner's
// popover shows a failed sign-in with it too.
class FeedbackOutcomeLine final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedbackOutcomeLine)

public:
    explicit FeedbackOutcomeLine(FeedbackBox::Phase phase = {}, QWidget* parent = nullptr);

    void setPhase(const FeedbackBox::Phase& phase);
    const FeedbackBox::Phase& phase() const { return m_phase; }
    // The words shown; empty when the line draws nothing.
    QString text() const;
    BrandLabel* label() const { return m_label; }

private:
    void apply(const FeedbackBox::Phase& phase);

    FeedbackBox::Phase m_phase;
    QWidget* m_mark = nullptr;
    BrandLabel* m_label = nullptr;
};

// The sheet in which the user writes a feedback and sends it: the words, the address for an answer
// (hidden when the corner's sign-in proves it), the result line, Close and Send. Everything it shows
// comes from the form, so a sheet closed while sending and opened again shows where the send got to.
// It stays open after a send.
class FeedbackSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedbackSheet)

public:
    static constexpr int sheetWidth = 560;

    // The sheet in its frame over `window`: Escape and Close end the dialog, Ctrl+Return sends.
    // A send runs under `tasks`, which outlives the sheet.
    static SheetFrame* make(const ViewEnv& env, FeedbackBox& box, RcloneKit::TaskOwner& tasks,
                            QWidget* window);

    FeedbackSheet(const ViewEnv& env, FeedbackBox& box, RcloneKit::TaskOwner& tasks,
                  QWidget* parent = nullptr);

    FeedbackBox* box() const { return m_box; }
    BrandField* textField() const { return m_text; }
    BrandField* emailField() const { return m_email; }
    QWidget* emailBlock() const { return m_emailBlock; }
    FeedbackOutcomeLine* outcomeLine() const { return m_outcome; }
    CapsButton* closeButton() const { return m_close; }
    CapsButton* sendButton() const { return m_send; }
    // What Send and Ctrl+Return do: the form sends when it can, and nothing happens otherwise.
    void send();

signals:
    void closeAsked();

private:
    void follow();

    ViewEnv m_env;
    QPointer<FeedbackBox> m_box;
    RcloneKit::TaskOwner& m_tasks;
    BrandField* m_text = nullptr;
    QWidget* m_emailBlock = nullptr;
    BrandField* m_email = nullptr;
    FeedbackOutcomeLine* m_outcome = nullptr;
    CapsButton* m_close = nullptr;
    CapsButton* m_send = nullptr;
};

// What one opener of the feedback sheet holds: the form it made last, shown again unchanged while the
// key stays the same (so half-written words survive closing the sheet), and the sheet while it is open.
// A different key makes a new form in place of the old one.
class FeedbackKeeper final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedbackKeeper)

public:
    struct Opening {
        QString account;
        QString email;
        bool emailProven = false;
    };
    // How a new form sends; asked at each new form, so it takes what the launch has by then.
    using Road = std::function<FeedbackBox::Send()>;

    // `pace` and `tasks` outlive the keeper.
    FeedbackKeeper(const ViewEnv& env, FeedbackPace& pace, Road road, RcloneKit::TaskOwner& tasks,
                   QObject* parent = nullptr);
    ~FeedbackKeeper() override;

    // The kept form when its key is `opening.account`, else a new one made from `opening`; the sheet
    // shows it over `window`.
    FeedbackBox& open(const Opening& opening, QWidget* window);
    // Closes the sheet; the form stays kept.
    void close();
    // Closes the sheet and lets the form go.
    void forget();

    FeedbackBox* box() const { return m_box.get(); }
    bool showing() const { return !m_frame.isNull(); }
    SheetFrame* frame() const { return m_frame; }
    FeedbackSheet* sheet() const;

signals:
    // The sheet was closed, by its buttons, Escape or the window.
    void closed();

private:
    ViewEnv m_env;
    QPointer<FeedbackPace> m_pace;
    Road m_road;
    RcloneKit::TaskOwner& m_tasks;
    // Frees a sheet that was closed; it may be closing from inside its own event.
    void let(SheetFrame* frame);

    std::unique_ptr<FeedbackBox> m_box;
    QPointer<SheetFrame> m_frame;
    // Closed sheets not yet freed: they go with the keeper at the latest, since they draw with what
    // the keeper's maker gave it.
    QList<QPointer<SheetFrame>> m_closed;
};

} // namespace Ferrow
