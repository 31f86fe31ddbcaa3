#pragma once

#include "Ferrow/Brand/ViewEnv.h"

#include <QPointer>
#include <QWidget>

namespace Ferrow {

class CapsButton;
class FactRow;
class StatusLinkModel;

// The status-link section of the Web page: how many links work right now, and Cancel all. Without a
// model (a launch without status links) it shows none live and nothing to cancel.
class StatusLinksSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusLinksSection)

public:
    StatusLinksSection(const ViewEnv& env, StatusLinkModel* links, QWidget* parent = nullptr);

    int liveCount() const;
    FactRow* liveRow() const { return m_live; }
    CapsButton* cancelAllButton() const { return m_cancelAll; }
    // Ends every live link, as the button does.
    void cancelAll();

private:
    void follow();

    QPointer<StatusLinkModel> m_links;
    FactRow* m_live = nullptr;
    CapsButton* m_cancelAll = nullptr;
};

} // namespace Ferrow
