#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/GoogleClient/ClientSwitchModel.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace Ferrow {

class BrandLabel;
class CapsButton;
class SheetFrame;

// The sheet "Switch all to your client ID": one row per Drive remote of a switch run with its mark,
// the account to pick at Google's sign-in and its state, the line that explains a put-back or a skip,
// the row's own buttons, and after a run how many were switched, put back and skipped, with Start,
// Stop and Close. It only shows the model and calls it; every decision of the switch is the model's.
// A sheet that goes while its run is going stops the run as Stop does.
class ClientSwitchSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientSwitchSheet)

public:
    using State = ClientSwitchModel::ItemState;

    static constexpr int sheetWidth = 640;
    // The list scrolls past this height, except in a still picture.
    static constexpr int listCap = 380;

    struct Mark {
        QString icon;
        QColor color;
        QString tip;
    };
    static Mark mark(const State& state);
    // "Waiting", "Signing in", …
    static QString stateWord(const State& state);
    // The line under a put-back or skipped row; none for the others.
    static std::optional<QString> line(const State& state);

    ClientSwitchSheet(const ViewEnv& env, std::shared_ptr<ClientSwitchModel> model,
                      std::function<void()> close, QWidget* parent = nullptr);
    ~ClientSwitchSheet() override;

    // The sheet in its frame over `window`: Return starts, Escape cancels the remote signing in or,
    // with no run going, closes.
    static SheetFrame* present(const ViewEnv& env, std::shared_ptr<ClientSwitchModel> model,
                               std::function<void()> close, QWidget* window);

    ClientSwitchModel& model() const { return *m_model; }
    // A row is past waiting: a run has reached it.
    bool hasEnded() const;
    bool anyWaiting() const;
    // Put-back remotes the user chose to leave as they are.
    const QSet<QString>& left() const { return m_left; }
    int listHeight() const { return m_listHeight; }

    // What the keys and buttons do.
    void start();
    void stop();
    void cancelCurrent();
    void tryAgain(const QString& name);
    void skip(const QString& name);
    void escape();

    // The row of a remote and its parts; none for a remote without a row.
    QWidget* row(const QString& name) const { return m_rows.value(name); }
    // The titles of the buttons under a remote's row, left to right.
    QStringList rowButtons(const QString& name) const;
    CapsButton* rowButton(const QString& name, const QString& title) const;
    // The bottom buttons shown now, left to right.
    QList<CapsButton*> bottomButtons() const;
    CapsButton* startButton() const { return m_start; }
    CapsButton* stopButton() const { return m_stop; }
    CapsButton* closeButton() const { return m_close; }
    // The tally, shown after a run; its numbers by label.
    QWidget* tally() const { return m_tally; }
    QString tallyNumber(const QString& label) const;
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();
    void measureList();
    void fillRows();
    QWidget* makeRow(const ClientSwitchModel::Item& item, QWidget* parent);
    CapsButton* button(const QString& name, const QString& title, const QString& icon, const QString& help,
                       QWidget* parent);

    ViewEnv m_env;
    std::shared_ptr<ClientSwitchModel> m_model;
    std::function<void()> m_closeAction;
    QSet<QString> m_left;
    int m_listHeight = 200;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QScrollArea* m_scroll = nullptr;
    QHash<QString, QWidget*> m_rows;
    QHash<QString, QList<CapsButton*>> m_rowButtons;
    QWidget* m_tally = nullptr;
    QHash<QString, BrandLabel*> m_tallyNumbers;
    CapsButton* m_start = nullptr;
    CapsButton* m_stop = nullptr;
    CapsButton* m_close = nullptr;
};

} // namespace Ferrow
