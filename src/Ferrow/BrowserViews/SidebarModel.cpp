#include "Ferrow/BrowserViews/SidebarModel.h"

using namespace Qt::StringLiterals;

namespace Ferrow {

namespace {

// Children carry their section's number plus one; sections carry 0.
constexpr quintptr kTop = 0;

SidebarRow head(const QString& title)
{
    SidebarRow row;
    row.kind = SidebarRow::Kind::section;
    row.id = title;
    row.title = title;
    return row;
}

bool sameRowShape(const SidebarRow& a, const SidebarRow& b)
{
    return a.id == b.id && a.kind == b.kind && a.tag == b.tag &&
           a.figures.has_value() == b.figures.has_value() && a.reservesFigure == b.reservesFigure;
}

} // namespace

SidebarModel::SidebarModel(QObject* parent) : QAbstractItemModel(parent)
{
    m_sections = sectionsOf(m_content);
}

QList<SidebarModel::Section> SidebarModel::sectionsOf(const SidebarContent& content)
{
    QList<Section> out;
    if (!content.devices.isEmpty())
        out.append(Section{head(u"Devices"_s), content.devices});
    out.append(Section{head(u"Remotes"_s), content.remotes});
    return out;
}

bool SidebarModel::sameShape(const QList<Section>& a, const QList<Section>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype s = 0; s < a.size(); ++s) {
        if (a[s].head.id != b[s].head.id || a[s].rows.size() != b[s].rows.size())
            return false;
        for (qsizetype r = 0; r < a[s].rows.size(); ++r)
            if (!sameRowShape(a[s].rows[r], b[s].rows[r]))
                return false;
    }
    return true;
}

bool SidebarModel::setContent(const SidebarContent& content)
{
    if (content == m_content)
        return false;
    QList<Section> fresh = sectionsOf(content);
    if (!sameShape(m_sections, fresh)) {
        beginResetModel();
        m_content = content;
        m_sections = std::move(fresh);
        endResetModel();
        return true;
    }
    const QList<Section> old = std::exchange(m_sections, std::move(fresh));
    m_content = content;
    for (qsizetype s = 0; s < m_sections.size(); ++s)
        for (qsizetype r = 0; r < m_sections[s].rows.size(); ++r)
            if (m_sections[s].rows[r] != old[s].rows[r]) {
                const QModelIndex changed = index(int(r), 0, index(int(s), 0));
                emit dataChanged(changed, changed);
            }
    return false;
}

const SidebarRow* SidebarModel::row(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (index.internalId() == kTop)
        return index.row() < m_sections.size() ? &m_sections[index.row()].head : nullptr;
    const qsizetype s = qsizetype(index.internalId()) - 1;
    if (s >= m_sections.size() || index.row() >= m_sections[s].rows.size())
        return nullptr;
    return &m_sections[s].rows[index.row()];
}

QModelIndex SidebarModel::section(const QString& title) const
{
    for (qsizetype s = 0; s < m_sections.size(); ++s)
        if (m_sections[s].head.id == title)
            return index(int(s), 0);
    return {};
}

QModelIndex SidebarModel::indexOf(const SidebarItem& item) const
{
    for (qsizetype s = 0; s < m_sections.size(); ++s)
        for (qsizetype r = 0; r < m_sections[s].rows.size(); ++r)
            if (m_sections[s].rows[r].tag == item)
                return index(int(r), 0, index(int(s), 0));
    return {};
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_sections.size() ? createIndex(row, 0, kTop) : QModelIndex();
    if (parent.internalId() != kTop || parent.row() >= m_sections.size())
        return {};
    if (row >= m_sections[parent.row()].rows.size())
        return {};
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex SidebarModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == kTop)
        return {};
    return createIndex(int(child.internalId()) - 1, 0, kTop);
}

int SidebarModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    if (parent.internalId() != kTop || parent.row() >= m_sections.size())
        return 0;
    return int(m_sections[parent.row()].rows.size());
}

int SidebarModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const
{
    const SidebarRow* shown = row(index);
    if (!shown)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return shown->title;
    case Qt::ToolTipRole:
        return shown->tip.isEmpty() ? QVariant() : QVariant(shown->tip);
    case Qt::AccessibleTextRole:
        return shown->spoken.isEmpty() ? shown->title : shown->spoken;
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const
{
    const SidebarRow* shown = row(index);
    if (!shown)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (shown->tag)
        flags |= Qt::ItemIsSelectable;
    return flags;
}

} // namespace Ferrow
