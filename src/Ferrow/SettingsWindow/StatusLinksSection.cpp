#include "Ferrow/SettingsWindow/StatusLinksSection.h"

#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "Ferrow/StatusLinks/StatusLinkModel.h"
#include "RcloneKit/Util/Format.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Ferrow {

StatusLinksSection::StatusLinksSection(const ViewEnv& env, StatusLinkModel* links, QWidget* parent)
    : QWidget(parent), m_links(links)
{
    setObjectName(u"statusLinksSection"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new SettingsSection(u"Status links"_s, u"square.and.arrow.up"_s, this);
    m_live = new FactRow(env, {u"Live now"_s, RcloneKit::Format::number(0), false,
                               u"How many status links work right now."_s, false});
    m_live->setObjectName(u"liveNow"_s);
    section->addRow(m_live);
    m_cancelAll = SettingsSection::button(env, u"cancelAllLinks"_s, u"Cancel all"_s, u"xmark"_s,
                                          u"Stop every status link this computer made."_s);
    m_cancelAll->setWhyOff(u"No link is live."_s);
    connect(m_cancelAll, &CapsButton::clicked, this, &StatusLinksSection::cancelAll);
    section->addRow(m_cancelAll, Qt::AlignLeft);
    column->addWidget(section);
    // The section ends the page: room the window has to spare goes below it, never between its rows.
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    if (links)
        connect(links, &StatusLinkModel::changed, this, &StatusLinksSection::follow);
    follow();
}

int StatusLinksSection::liveCount() const
{
    return m_links ? m_links->liveCount() : 0;
}

void StatusLinksSection::cancelAll()
{
    if (m_links)
        m_links->cancelAll();
}

void StatusLinksSection::follow()
{
    const int live = liveCount();
    m_live->setValue(RcloneKit::Format::number(live));
    m_cancelAll->setEnabledLook(live > 0);
}

} // namespace Ferrow
