#include "Ferrow/SelfTest/ReportLines.h"

#include "Ferrow/SelfTest/ReportWords.h"

#include <QMap>
#include <QStringList>

using namespace RcloneKit;

namespace Ferrow::SelfTest::Lines {

QString remotes(int count)
{
    return QStringLiteral("remotes %1").arg(count);
}

QString configuration(bool locked, const std::optional<QString>& error,
                      const std::optional<QString>& configFile, bool real)
{
    const QString errorPart = !error ? QStringLiteral("none")
                              : real ? QStringLiteral("yes, its words are not written here")
                                     : *error;
    const QString configPart = !configFile ? QStringLiteral("none")
                               : real      ? QStringLiteral("found")
                                           : *configFile;
    return QStringLiteral("locked=%1 error=%2 config=%3")
        .arg(ReportWords::boolean(locked), errorPart, configPart);
}

QString facts(const QHash<QString, RemoteFacts>& facts, int remotes)
{
    QMap<QString, int> byType;
    int shared = 0;
    int oneFolder = 0;
    int described = 0;
    int withHost = 0;
    for (const RemoteFacts& fact : facts) {
        ++byType[fact.type];
        shared += fact.sharedDrive ? 1 : 0;
        oneFolder += fact.folderRoot ? 1 : 0;
        described += fact.description ? 1 : 0;
        withHost += fact.host ? 1 : 0;
    }
    QStringList types;
    for (auto it = byType.cbegin(); it != byType.cend(); ++it)
        types.append(it.key() + u'=' + QString::number(it.value()));
    return QStringLiteral("facts: %1 of %2 remotes read; by type %3; shared drives=%4 one-folder=%5 with "
                          "description=%6 with host=%7")
        .arg(facts.size())
        .arg(remotes)
        .arg(types.join(u' '))
        .arg(shared)
        .arg(oneFolder)
        .arg(described)
        .arg(withHost);
}

QString sidebar(const QList<ServiceGroup>& groups)
{
    QStringList each;
    int withoutAccount = 0;
    for (const ServiceGroup& group : groups) {
        int labelled = 0;
        bool unlabelledSeen = false;
        for (const AccountGroup& account : group.accounts) {
            if (account.label) {
                ++labelled;
            } else if (!unlabelledSeen) {
                unlabelledSeen = true;
                withoutAccount += int(account.remotes.size());
            }
        }
        each.append(QString::number(labelled));
    }
    return QStringLiteral("sidebar: %1 services; accounts in each %2; remotes with no account %3")
        .arg(groups.size())
        .arg(each.join(u','))
        .arg(withoutAccount);
}

QString pictures(int people, int withAddress, int readAsImages)
{
    return QStringLiteral(
               "pictures: %1 different accounts, %2 gave a picture address, %3 fetched and read as "
               "images (in memory only, not kept)")
        .arg(people)
        .arg(withAddress)
        .arg(readAsImages);
}

} // namespace Ferrow::SelfTest::Lines
