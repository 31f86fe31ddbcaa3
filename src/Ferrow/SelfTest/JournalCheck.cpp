#include "Ferrow/SelfTest/JournalCheck.h"

#include "Ferrow/SelfTest/ReportWords.h"
#include "RcloneKit/Journal/Journal.h"
#include "RcloneKit/Journal/ReadBack/JournalReader.h"
#include "RcloneKit/Journal/ReadBack/JournalReport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>

using namespace RcloneKit;

namespace Ferrow::SelfTest {

namespace {

// Made-up personal values in the shapes the journal's rules must catch.
const QString kRemote = QStringLiteral("selftest-remote");
const QString kTokenPrefix = QStringLiteral("ya29");
const QString kTokenBody = QStringLiteral("QWERTYUIOPAS");
const QString kMailbox = QStringLiteral("pat.fernhill");
const QString kMailDomain = QStringLiteral("example.com");
const QString kUser = QStringLiteral("patfernhill");

QString textOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString journalLine(const std::optional<QString>& folder)
{
    int lines = 0;
    bool keptOut = false;
    bool uncleanFound = false;
    bool report = false;
    if (folder) {
        const JournalWriter::Limits limits;
        {
            auto first = std::make_shared<JournalWriter>(*folder, limits, true);
            first->setRemotes({{kRemote, QStringLiteral("drive")}});
            {
                const Journal::Override bound(first);
                Journal::beginRun(QStringLiteral("selftest"),
                                  {{QStringLiteral("app"), JournalValue::word(QStringLiteral("selftest"))}});
                const QString note = QStringLiteral("token=%1.%2 for %3@%4 at /home/%5/x.mov")
                                         .arg(kTokenPrefix, kTokenBody, kMailbox, kMailDomain, kUser);
                Journal::info(JournalArea::transfer, QStringLiteral("start"),
                              {{QStringLiteral("where"),
                                JournalValue::location(kRemote + QStringLiteral(":Secret Folder/clip.mov"))},
                               {QStringLiteral("note"), JournalValue::message(note)}});
                Journal::error(JournalArea::transfer, QStringLiteral("end"),
                               {{QStringLiteral("state"), JournalValue::word(QStringLiteral("failed"))}});
            }
            first->flush();
            const QString written = textOf(QDir(*folder).filePath(QStringLiteral("ferrow.log")));
            keptOut = true;
            for (const QString& word : {kRemote, QStringLiteral("Secret Folder"), QStringLiteral("clip"),
                                        kTokenPrefix, kTokenBody, kMailbox, kUser})
                if (written.contains(word)) {
                    keptOut = false;
                    break;
                }
        }
        {
            auto second = std::make_shared<JournalWriter>(*folder, limits, false);
            {
                const Journal::Override bound(second);
                uncleanFound = Journal::beginRun(QStringLiteral("selftest2")).ended ==
                               Journal::PreviousRun::Ended::unclean;
            }
            second->flush();
        }
        const QList<JournalEntry> entries = JournalReader::entries(*folder, limits);
        lines = int(entries.size());
        const QString text =
            JournalReport::make(entries, QDateTime::currentDateTimeUtc(), QStringLiteral("selftest"), 120);
        report = text.contains(QStringLiteral("WHAT WENT WRONG")) &&
                 text.contains(QStringLiteral("transfer.end state=failed")) && !text.contains(kRemote);
        QDir(*folder).removeRecursively();
    }
    const bool ok = keptOut && uncleanFound && report && lines >= 4;
    return QStringLiteral("journal: lines=%1 names kept out=%2 unclean run found=%3 report=%4 %5")
        .arg(QString::number(lines), ReportWords::boolean(keptOut), ReportWords::boolean(uncleanFound),
             ReportWords::boolean(report), ok ? QStringLiteral("ok") : QStringLiteral("PROBLEM"));
}

} // namespace Ferrow::SelfTest
