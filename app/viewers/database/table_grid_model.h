#pragma once

#include "app/viewers/database/cell_text.h"
#include "app/viewers/database/table_reader.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QList>
#include <QtQmlIntegration>

#include <memory>

// The shown table's rows for the grid: each cell's text and whether it is muted, and each column's width, which
// is that of its widest cell (the view adds the header's).
class TableGridModel : public QAbstractTableModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the database viewer's grid")
    Q_PROPERTY(QFont cellFont READ cellFont CONSTANT)
    // Whether the shown table has rows; known as soon as it is shown, before any view has laid them out.
    Q_PROPERTY(bool hasRows READ hasRows NOTIFY tableShown)

public:
    enum Role { MutedRole = Qt::UserRole + 1 };

    explicit TableGridModel(QObject *parent = nullptr);

    void show(std::shared_ptr<const TableData> data);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Monospace, 12 pixels: the font of every cell.
    const QFont &cellFont() const { return m_font; }
    // The width the column's widest cell text needs in cellFont.
    Q_INVOKABLE qreal cellsWidth(int column) const;
    bool hasRows() const { return !m_cells.isEmpty(); }

signals:
    void tableShown();

private:
    void measureColumns();

    const QFont m_font;
    std::shared_ptr<const TableData> m_data;
    // Each cell's text, computed once per table: the grid asks for cells again as it scrolls.
    QList<QList<database_viewer::CellText>> m_cells;
    QList<qreal> m_widths;
};
