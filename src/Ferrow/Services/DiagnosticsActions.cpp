#include "Ferrow/Services/DiagnosticsActions.h"

#include "RcloneKit/Async/OffMain.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/JournalFacts.h"
#include "RcloneKit/Journal/ReadBack/JournalReport.h"
#include "RcloneKit/Util/PrivateFolder.h"

#include <QDir>
#include <QFileInfo>

namespace Ferrow {

using namespace RcloneKit;

namespace {

const QString kLogFile = QStringLiteral("ferrow.log");

} // namespace

DiagnosticsActions::DiagnosticsActions(Desktop& desktop, Options options)
    : m_desktop(desktop), m_options(std::move(options))
{
    if (m_options.logFolder.isEmpty())
        m_options.logFolder = JournalFacts::logFolder(QStringLiteral("Ferrow"));
    if (m_options.appVersion.isEmpty())
        m_options.appVersion = QStringLiteral(FERROW_VERSION);
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTime(); };
}

QString DiagnosticsActions::folder() const
{
    if (const std::shared_ptr<JournalWriter> writer = Journal::writer())
        return writer->folder();
    return m_options.logFolder;
}

QCoro::Task<std::optional<QString>> DiagnosticsActions::makeReport()
{
    Journal::info(JournalArea::ui, QStringLiteral("make_report"));
    const QString where = folder();
    // The report is made from the files alone, so it must find the line above in them.
    if (const std::shared_ptr<JournalWriter> writer = Journal::writer())
        writer->flush();
    const QString version = m_options.appVersion;
    const QDateTime now = m_options.now();
    auto write = [where, version, now]() -> std::optional<QString> {
        try {
            return JournalReport::write(where, version, now);
        } catch (const JournalReportError&) {
            return std::nullopt;
        }
    };
    const std::optional<QString> report = co_await runOffMain(std::move(write));
    if (!report) {
        Journal::warning(JournalArea::ui, QStringLiteral("report_failed"));
        co_return std::nullopt;
    }
    m_desktop.reveal(*report);
    co_return report;
}

QCoro::Task<JournalSummary> DiagnosticsActions::summary()
{
    const QString where = folder();
    auto read = [where] { return JournalSummary::read(where, JournalWriter::Limits()); };
    co_return co_await runOffMain(std::move(read));
}

void DiagnosticsActions::showLog()
{
    if (const std::shared_ptr<JournalWriter> writer = Journal::writer())
        writer->flush();
    Journal::info(JournalArea::ui, QStringLiteral("show_log"));
    const QString where = folder();
    // Made for the user's own eyes only; a folder that cannot be made is asked for all the same.
    PrivateFolder::makePrivate(where);
    const QString log = QDir(where).filePath(kLogFile);
    if (QFileInfo::exists(log))
        m_desktop.reveal(log);
    else
        m_desktop.open(where);
}

} // namespace Ferrow
