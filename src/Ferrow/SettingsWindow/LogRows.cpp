#include "Ferrow/SettingsWindow/LogRows.h"

#include "Ferrow/Brand/BrandToggle.h"
#include "Ferrow/Brand/Buttons.h"
#include "Ferrow/Brand/FactRow.h"
#include "Ferrow/Diagnostics/LogSending.h"
#include "Ferrow/SettingsWindow/SettingsHost.h"
#include "Ferrow/SettingsWindow/SettingsSection.h"
#include "RcloneKit/Util/Format.h"

#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using RcloneKit::JournalSummary;

namespace Ferrow {

namespace {

const QString kSampleSent = u"2026-10-08 14:03"_s;
const QString kSampleID = u"a1b2c3d4"_s;
const QString kNotInThisBuild = u"Not available in this build"_s;
const QString kWhyNotSent = u"Log sending is not available in this build."_s;

QString minute(const QDateTime& at, const QTimeZone& zone)
{
    return QLocale::c().toString(at.toTimeZone(zone), u"yyyy-MM-dd HH:mm"_s);
}

} // namespace

QString LogRows::words(const std::optional<JournalSummary::Problem>& problem, const QTimeZone& zone)
{
    if (!problem)
        return u"None"_s;
    // The words the user saw, rather than the journal's name for the event that showed them.
    return minute(problem->time, zone) + u"  "_s + problem->shown.value_or(problem->what);
}

QString LogRows::sentWords(const std::optional<QDateTime>& sentAt, const QTimeZone& zone)
{
    return sentAt ? minute(*sentAt, zone) : u"Never"_s;
}

JournalSummary LogRows::sampleSummary()
{
    return {1'430'000, 2,
            JournalSummary::Problem{QDateTime::fromSecsSinceEpoch(1'791'500'000, QTimeZone::utc()),
                                    u"transfer.end state=failed"_s}};
}

LogRows::LogRows(const ViewEnv& env, SettingsHost& host, std::shared_ptr<DiagnosticsActions> actions,
                 QWidget* parent)
    : QWidget(parent), m_env(env), m_host(host), m_actions(std::move(actions)), m_log(host.logSending())
{
    setObjectName(u"logRows"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const AppSettings& settings = host.settings();

    m_detailed =
        new BrandToggle(env,
                        {u"Detailed log"_s, std::nullopt,
                         u"Write every step as it happens, so a problem can be traced afterwards. Off "
                         u"keeps the detail in memory until something fails."_s},
                        settings.detailedLog(), this);
    column->addWidget(m_detailed, 0, Qt::AlignLeft);
    connect(m_detailed, &BrandToggle::toggled, this,
            [this](bool on) { m_host.settings().setDetailedLog(on); });

    if (canSend() || env.isSnapshot) {
        m_send = new BrandToggle(env,
                                 {u"Send log automatically"_s, std::nullopt,
                                  u"Halvane reads the log when a task starts or ends, or when something goes "
                                  u"wrong. It names no remote, file or person. Off removes what was sent."_s},
                                 settings.sendLog(), this);
        // Log sending follows the setting itself, and erases the sent copy when it goes off.
        connect(m_send, &BrandToggle::toggled, this, [this](bool on) { m_host.settings().setSendLog(on); });
    } else {
        // The switch keeps the stored choice for a build that can act on it; this one shows it off,
        // off limits, and why.
        m_send = new BrandToggle(env,
                                 {u"Send log automatically"_s, std::nullopt,
                                  u"Halvane reads the log when a task starts or ends, or when something goes "
                                  u"wrong. It names no remote, file or person. Off removes what was sent."_s,
                                  kWhyNotSent},
                                 false, this);
        m_send->setOn(false);
    }
    column->addWidget(m_send, 0, Qt::AlignLeft);

    m_size =
        new FactRow(env,
                    {u"Size"_s, QString(), false,
                     u"How much room the log takes. It never grows past 12 MB: the oldest part is let go."_s},
                    this);
    m_problem = new FactRow(env,
                            {u"Last problem"_s, QString(), false,
                             u"The newest warning or error in the log, with the time it happened."_s},
                            this);
    m_sent = new FactRow(env, {u"Last sent"_s, QString(), false, u"When the log was last sent to Halvane."_s},
                         this);
    m_id = new FactRow(env, {u"Log ID"_s, QString(), true, u"Say this if Halvane asks which log is yours."_s},
                       this);
    for (FactRow* row : {m_size, m_problem, m_sent, m_id})
        column->addWidget(row);

    m_show = SettingsSection::button(env, u"showLog"_s, u"Show log"_s, u"folder"_s,
                                     u"Open the folder that holds the log in the file manager."_s);
    m_report = SettingsSection::button(
        env, u"makeReport"_s, u"Make report"_s, u"doc.text"_s,
        u"Write one file that says what ran and what went wrong, and show it in the file manager. "
        u"It names no remote, file or person."_s);
    m_sendNow =
        SettingsSection::button(env, u"sendNow"_s, u"Send now"_s, u"paperplane"_s, u"Send the log now."_s);
    if (!canSend() && !env.isSnapshot)
        m_sendNow->setWhyOff(kWhyNotSent);
    column->addWidget(SettingsSection::buttonRow({m_show, m_report, m_sendNow}, this));

    connect(m_show, &CapsButton::clicked, this, [this] {
        if (!m_env.isSnapshot)
            m_actions->showLog();
    });
    connect(m_report, &CapsButton::clicked, this, [this] {
        if (m_making || m_env.isSnapshot)
            return;
        m_making = true;
        showFacts();
        m_host.tasks().start(makeReport(QPointer<LogRows>(this), m_actions));
    });
    connect(m_sendNow, &CapsButton::clicked, this, &LogRows::sendNow);
    connect(&host.settings(), &AppSettings::changed, this, &LogRows::follow);

    if (env.isSnapshot) {
        m_summary = sampleSummary();
        m_loaded = true;
    } else {
        // The root model's owner keeps the read: it may outlive the rows, which it then leaves alone.
        m_host.tasks().start(loadFacts(QPointer<LogRows>(this), m_actions));
    }
    showFacts();
}

bool LogRows::canSend() const
{
    return m_log && m_log->uploader();
}

QCoro::Task<void> LogRows::loadFacts(QPointer<LogRows> rows, std::shared_ptr<DiagnosticsActions> actions)
{
    const JournalSummary summary = co_await actions->summary();
    if (!rows)
        co_return;
    auto reading = readSent(rows, rows->m_log);
    co_await std::move(reading);
    if (!rows)
        co_return;
    rows->m_loaded = true;
    rows->takeSummary(summary);
}

QCoro::Task<void> LogRows::readSent(QPointer<LogRows> rows, QPointer<LogSending> log)
{
    std::optional<QDateTime> sentAt;
    std::optional<QString> id;
    if (RcloneKit::LogUploader* uploader = log ? log->uploader() : nullptr) {
        sentAt = uploader->lastSentAt();
        auto asking = uploader->identifier();
        id = co_await std::move(asking);
    }
    if (!rows)
        co_return;
    rows->m_sentAt = sentAt;
    rows->m_logID = id;
}

QCoro::Task<void> LogRows::send(QPointer<LogRows> rows, QPointer<LogSending> log)
{
    QString words = u"Not sent"_s;
    if (log) {
        auto sending = log->sendNow();
        words = co_await std::move(sending);
    }
    if (!rows)
        co_return;
    rows->m_sendNote = words;
    auto reading = readSent(rows, log);
    co_await std::move(reading);
    if (!rows)
        co_return;
    rows->m_sending = false;
    rows->showFacts();
    emit rows->factsChanged();
}

QCoro::Task<void> LogRows::makeReport(QPointer<LogRows> rows, std::shared_ptr<DiagnosticsActions> actions)
{
    // Its location is not shown here: the report opens in the file manager by itself.
    const std::optional<QString> written = co_await actions->makeReport();
    Q_UNUSED(written)
    const JournalSummary summary = co_await actions->summary();
    if (!rows)
        co_return;
    rows->m_making = false;
    rows->takeSummary(summary);
}

void LogRows::takeSummary(const JournalSummary& summary)
{
    m_summary = summary;
    showFacts();
    emit factsChanged();
}

void LogRows::sendNow()
{
    if (!m_host.settings().sendLog() || m_sending || m_env.isSnapshot)
        return;
    // Without a sender the button is off limits and says why: nothing to answer.
    if (!canSend())
        return;
    m_sending = true;
    showFacts();
    // The root model's owner keeps the send: it ends even when the window closes first.
    m_host.tasks().start(send(QPointer<LogRows>(this), m_log));
}

void LogRows::showFacts()
{
    m_size->setValue(m_summary.files == 0 ? u"Empty"_s : RcloneKit::Format::bytes(m_summary.bytes));
    m_problem->setValue(words(m_summary.lastProblem));
    const bool sends = canSend() || m_env.isSnapshot;
    if (!sends)
        m_sent->setValue(kNotInThisBuild);
    else
        m_sent->setValue(m_sendNote ? *m_sendNote : m_env.isSnapshot ? kSampleSent : sentWords(m_sentAt));
    // A log that is never sent has no name at the other end.
    m_id->setVisible(sends);
    m_id->setValue(m_env.isSnapshot ? kSampleID : m_logID.value_or(u"Not yet"_s));
    m_report->setEnabledLook(!m_making);
    m_sendNow->setEnabledLook(sends && m_host.settings().sendLog() && !m_sending);
}

void LogRows::follow(const QString& key)
{
    const AppSettings& settings = m_host.settings();
    if (key == u"detailedLog") {
        m_detailed->setValue(settings.detailedLog());
    } else if (key == u"sendLog") {
        m_send->setValue(settings.sendLog() && (canSend() || m_env.isSnapshot));
        showFacts();
    }
}

} // namespace Ferrow
