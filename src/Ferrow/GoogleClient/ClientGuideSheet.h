#pragma once

#include "Ferrow/Brand/ViewEnv.h"
#include "Ferrow/GoogleClient/ClientGuide.h"

#include <QList>
#include <QWidget>
#include <functional>

namespace Ferrow {

class CapsButton;
class Desktop;
class SheetFrame;

// The sheet "How to get a client ID": the eight steps of making a Google client in the Google Cloud
// console, each console step with a button that opens its page (the fifth also copies the scopes to
// paste there), and the seventh leading to the setup sheet. Its step buttons share one width, so
// they line up on their trailing edge.
class ClientGuideSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientGuideSheet)

public:
    static constexpr int sheetWidth = 640;

    ClientGuideSheet(const ViewEnv& env, Desktop& desktop, std::function<void()> close,
                     std::function<void()> setUp, QWidget* parent = nullptr);

    // The sheet in its frame over `window`; Escape closes it as Close does.
    static SheetFrame* present(const ViewEnv& env, Desktop& desktop, std::function<void()> close,
                               std::function<void()> setUp, QWidget* window);

    // What a step's button does, given its number counted from 1.
    void press(int number);

    // By position; none for the step without a button.
    CapsButton* stepButton(int position) const { return m_buttons.value(position); }
    // The column each row keeps for its button, as wide as the widest button.
    int buttonColumn() const { return m_buttonColumn; }
    QList<QWidget*> buttonColumns() const { return m_columns; }
    CapsButton* closeButton() const { return m_close; }

private:
    QWidget* row(int number, const ClientGuide::Step& step);

    ViewEnv m_env;
    Desktop& m_desktop;
    std::function<void()> m_closeAction;
    std::function<void()> m_setUp;
    QList<CapsButton*> m_buttons;
    QList<QWidget*> m_columns;
    int m_buttonColumn = 0;
    CapsButton* m_close = nullptr;
};

} // namespace Ferrow
