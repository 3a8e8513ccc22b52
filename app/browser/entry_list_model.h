#pragma once

#include "app/remote/browser_entry.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// The rows of the listing on screen, for the list view. The icon and the size label are asked for only when
// a row is built, so a folder's size is computed only for the rows that come into view.
class EntryListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { NameRole = Qt::UserRole + 1, IsDirRole, IconRole, SizeLabelRole };

    using IconFor = std::function<QString(const BrowserEntry &entry)>;
    using SizeLabel = std::function<QString(const BrowserEntry &entry, const QString &folderPath)>;

    EntryListModel(IconFor iconFor, SizeLabel sizeLabel, QObject *parent = nullptr);

    // Shows another listing of the folder at folderPath.
    void reset(const QString &folderPath, const QList<BrowserEntry> &entries);
    const QString &folderPath() const { return m_folderPath; }
    const QList<BrowserEntry> &entries() const { return m_entries; }
    // The row of the folder of that name, or -1.
    int folderRowOf(const QString &name) const { return m_folderRowByName.value(name, -1); }
    // The size label of that row has changed.
    void sizeLabelChanged(int row);
    // The first row whose name starts with the prefix, whatever the letter case; -1 when none does.
    Q_INVOKABLE int firstRowStartingWith(const QString &prefix) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    IconFor m_iconFor;
    SizeLabel m_sizeLabel;
    QString m_folderPath;
    QList<BrowserEntry> m_entries;
    QHash<QString, int> m_folderRowByName;
};
