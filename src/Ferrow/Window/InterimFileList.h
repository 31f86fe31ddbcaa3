#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QWidget>
#include <functional>

class QListWidget;

namespace Ferrow {

class BrowserModel;

// Gives a plain list the brand's row height and its 18-point inset, its long names cut in the middle.
void padRows(QListWidget& list);

// A plain list of a panel's rows that chooses and opens them, standing in the file list's place until
// the full table is placed there.
class InterimFileList final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InterimFileList)

public:
    InterimFileList(const ViewEnv& env, BrowserModel& browser, std::function<void()> onActivate,
                    QWidget* parent = nullptr);

    QListWidget* list() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    void showSelection();

    BrowserModel& m_browser;
    std::function<void()> m_onActivate;
    QListWidget* m_list = nullptr;
    bool m_filling = false;
};

} // namespace Ferrow
