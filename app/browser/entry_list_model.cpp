/*
 * Serves one folder's listing to a view, asking two callbacks for the icon and size text instead
 * of storing them. reset replaces the listing and rebuilds the index from folder name to row. When
 * a total arrives later, that index gives the row, and sizeLabelChanged makes the view ask for its
 * label again.
 */
#include "app/browser/entry_list_model.h"

EntryListModel::EntryListModel(IconFor iconFor, SizeLabel sizeLabel, QObject *parent)
    : QAbstractListModel(parent)
    , m_iconFor(std::move(iconFor))
    , m_sizeLabel(std::move(sizeLabel))
{
}

void EntryListModel::reset(const QString &folderPath, const QList<BrowserEntry> &entries)
{
    beginResetModel();
    m_folderPath = folderPath;
    m_entries = entries;
    // Only folder rows are ever looked up (their totals arrive later), so files, however many, cost nothing.
    m_folderRowByName.clear();
    // The stored row numbers hold until the next reset, as nothing else changes the entries.
    for (qsizetype row = 0; row < entries.size(); ++row) {
        if (entries.at(row).isDir)
            m_folderRowByName.insert(entries.at(row).name, int(row));
    }
    endResetModel();
}

void EntryListModel::sizeLabelChanged(int row)
{
    // Naming the one role spares the view from asking for the name and icon again.
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed, {SizeLabelRole});
}

int EntryListModel::firstRowStartingWith(const QString &prefix) const
{
    // Scans from the top; an empty prefix matches the first row.
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).name.startsWith(prefix, Qt::CaseInsensitive))
            return int(row);
    }
    return -1;
}

int EntryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const
{
    // Also refuses rows past the end, which keeps the at() below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BrowserEntry &entry = m_entries.at(index.row());
    switch (role) {
    case NameRole:
        return entry.name;
    case IsDirRole:
        return entry.isDir;
    case IconRole:
        return m_iconFor(entry);
    case SizeLabelRole:
        return m_sizeLabel(entry, m_folderPath);
    default:
        return {};
    }
}

QHash<int, QByteArray> EntryListModel::roleNames() const
{
    return {{NameRole, "name"}, {IsDirRole, "isDir"}, {IconRole, "icon"}, {SizeLabelRole, "sizeLabel"}};
}
