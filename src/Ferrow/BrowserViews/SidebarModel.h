#pragma once

#include "Ferrow/BrowserViews/SidebarRows.h"

#include <QAbstractItemModel>

namespace Ferrow {

// The sidebar's rows as a two-level model: the sections at the top (Devices only when there are
// places), their rows under them. A new content whose rows keep their identities and heights only
// repaints the rows that differ; any other change resets the model.
class SidebarModel final : public QAbstractItemModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarModel)

public:
    explicit SidebarModel(QObject* parent = nullptr);

    // True when the model was reset (the list then unfolds its sections again as they were).
    bool setContent(const SidebarContent& content);
    const SidebarContent& content() const { return m_content; }

    // The row an index stands for; null for an invalid index.
    const SidebarRow* row(const QModelIndex& index) const;
    // The section head of "Devices" or "Remotes", or an invalid index when that section is not shown.
    QModelIndex section(const QString& title) const;
    QModelIndex indexOf(const SidebarItem& item) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Section {
        SidebarRow head;
        QList<SidebarRow> rows;
    };
    static QList<Section> sectionsOf(const SidebarContent& content);
    // What a row's place in the list hangs on: its identity, its kind and its height.
    static bool sameShape(const QList<Section>& a, const QList<Section>& b);

    SidebarContent m_content;
    QList<Section> m_sections;
};

} // namespace Ferrow
