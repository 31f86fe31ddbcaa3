#include "Ferrow/SelfTest/ProbeConditions.h"

#include "Ferrow/Browser/BrowserModel.h"
#include "RcloneKit/Transfer/TransferJob.h"

#include <QLineEdit>
#include <cstdlib>

using namespace RcloneKit;

namespace Ferrow::ProbeConditions {

namespace {

const RemoteEntry* shownAt(const BrowserModel& panel, int row)
{
    return row >= 0 && row < panel.visible().size() ? &panel.visible().at(row) : nullptr;
}

} // namespace

std::optional<int> row(const BrowserModel& panel, const QString& name)
{
    const QList<RemoteEntry>& shown = panel.visible();
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (shown.at(i).name() == name)
            return int(i);
    return std::nullopt;
}

bool chosenExactly(const BrowserModel& panel, int row)
{
    const RemoteEntry* entry = shownAt(panel, row);
    return entry && panel.selection().ids == QSet<QString>{entry->id};
}

bool rangeChosen(const BrowserModel& panel, int from, int to)
{
    return panel.selection().ids.size() == std::abs(from - to) + 1;
}

bool letGo(const BrowserModel& panel, int row)
{
    const RemoteEntry* entry = shownAt(panel, row);
    return entry && !panel.selection().ids.contains(entry->id);
}

bool renaming(const BrowserModel& panel)
{
    return panel.sheet() && panel.sheet()->is<BrowserModel::Sheet::Rename>();
}

bool shows(const BrowserModel& panel, const QString& path)
{
    return panel.location() && panel.location()->path == path &&
           panel.phase().kind == BrowserModel::Phase::Kind::loaded && !panel.refreshing();
}

bool focusWithin(const QWidget* focus, const QWidget& list)
{
    return focus && (focus == &list || list.isAncestorOf(focus));
}

bool fieldOver(const QWidget* focus, const QWidget& window, const QRect& area)
{
    const auto* field = qobject_cast<const QLineEdit*>(focus);
    if (!field || field->isReadOnly())
        return false;
    const int middle = field->mapTo(&window, field->rect().center()).x();
    return middle >= area.left() && middle <= area.right();
}

bool sentInto(const QList<std::shared_ptr<TransferJob>>& jobs, int activeCount, const QStringList& endings)
{
    for (const std::shared_ptr<TransferJob>& job : jobs)
        for (const QString& ending : endings)
            if (job->plan().destination.endsWith(ending))
                return activeCount == 0;
    return false;
}

QString sortWord(const EntrySort& sort)
{
    return word(sort.key) + (sort.ascending ? u'+' : u'-');
}

} // namespace Ferrow::ProbeConditions
