#include "Ferrow/SettingsWindow/TransfersPage.h"

#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Choosers.h"
#include "Ferrow/Brand/Counter.h"
#include "Ferrow/SettingsWindow/SettingsHost.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using RcloneKit::ClashPolicy;

namespace Ferrow {

TransfersPage::TransfersPage(const ViewEnv& env, SettingsHost& host, const SectionMaker& tuneSection,
                             QWidget* parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(u"transfersPage"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(28);
    AppSettings& settings = host.settings();

    auto* atOnce = new SettingsSection(u"At once"_s, u"arrow.up.arrow.down"_s, this);
    m_jobs =
        new Counter(env,
                    {u"Transfers at once"_s, 1, 8, 1, QString(),
                     u"How many uploads or downloads run at the same time. The rest wait their turn. Two "
                     u"to the same account take turns."_s},
                    settings.simultaneousJobs(), atOnce);
    atOnce->addRow(m_jobs);
    connect(m_jobs, &Counter::edited, this,
            [this](int value) { m_host.settings().setSimultaneousJobs(value); });
    m_column->addWidget(atOnce);

    if (tuneSection)
        if (QWidget* tune = tuneSection(this))
            m_column->addWidget(tune);

    auto* clash = new SettingsSection(u"When a file is there already"_s, u"arrow.triangle.swap"_s, this);
    m_clash =
        new Segmented(env,
                      {{u"Ask"_s, RcloneKit::word(ClashPolicy::ask)},
                       {u"Replace"_s, RcloneKit::word(ClashPolicy::replace)},
                       {u"Skip"_s, RcloneKit::word(ClashPolicy::keep)}},
                      RcloneKit::word(settings.whenFileExists()),
                      u"What to do when a file with the same name is at the other end and differs. Uploads "
                      u"that wait for a render always replace, because it may still be growing."_s,
                      clash);
    clash->addRow(m_clash, Qt::AlignLeft);
    connect(m_clash, &Segmented::picked, this, [this](const QVariant& value) {
        if (const auto policy = RcloneKit::fromWord<ClashPolicy>(value.toString()))
            m_host.settings().setWhenFileExists(*policy);
    });
    m_column->addWidget(clash);

    auto* notices = new SettingsSection(u"Notifications"_s, u"bell"_s, this);
    m_notify =
        new BrandToggle(env,
                        {u"Notify when finished"_s, std::nullopt,
                         u"Show a notification when a scheduled upload finishes. Problems notify even when "
                         u"this is off."_s},
                        settings.notifyWhenFinished(), notices);
    notices->addRow(m_notify, Qt::AlignLeft);
    connect(m_notify, &BrandToggle::toggled, this,
            [this](bool on) { m_host.settings().setNotifyWhenFinished(on); });
    m_column->addWidget(notices);
    m_column->addStretch(1);

    connect(&settings, &AppSettings::changed, this, &TransfersPage::follow);
}

QList<SettingsSection*> TransfersPage::sections() const
{
    return findChildren<SettingsSection*>(Qt::FindDirectChildrenOnly);
}

void TransfersPage::follow(const QString& key)
{
    const AppSettings& settings = m_host.settings();
    if (key == u"simultaneousJobs")
        m_jobs->setValue(settings.simultaneousJobs());
    else if (key == u"whenFileExists")
        m_clash->setSelection(RcloneKit::word(settings.whenFileExists()));
    else if (key == u"notifyWhenFinished")
        m_notify->setValue(settings.notifyWhenFinished());
}

} // namespace Ferrow
