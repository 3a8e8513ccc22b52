/*
 * Presents a QML grid to assistive technology as a table of column headers and cells. gridFactory
 * makes a GridAccessible for a marked item; it follows the item's model property and takes its
 * counts and texts from that model. Cells are made on demand by cell(), registered with Qt and
 * remembered by id in m_cells. They store just their position and ask the grid for the rest. As a
 * position means something else in another table, a new model, a model reset or the end of the
 * grid drops them all.
 */
#include "app/viewers/database/grid_accessible.h"

#include "app/accessibility/quick_item_accessible.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPointer>
#include <QQuickItem>

#include <utility>

namespace {

const char *const marker = "accessibleTable";
// The row of the column headers, above the first row of data.
constexpr int headerRow = -1;

class GridAccessible;

// One cell of the grid, or one column's header. It lives in Qt's accessibility cache, which owns it, until the
// grid's table changes or the grid goes.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    GridCellAccessible(GridAccessible *grid, int row, int column)
        : m_grid(grid)
        , m_row(row)
        , m_column(column)
    {
    }

    bool isValid() const override;
    // No QObject stands behind a cell, so it is found by the id it was registered under.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override
    {
        return m_row == headerRow ? QAccessible::ColumnHeader : QAccessible::Cell;
    }
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // A header is not offered as a table cell: its row is -1, which is no row of the data.
        const bool cell = type == QAccessible::TableCellInterface && m_row != headerRow;
        return cell ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override { return false; }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override;

private:
    // Not owned. The grid deletes its cells before it goes, so this pointer holds for as long as
    // the cell does.
    GridAccessible *m_grid;
    const int m_row;
    const int m_column;
};

// The table itself. Its answers come from the model at the moment of asking; the one thing it
// keeps is the ids of the cells it has made.
class GridAccessible : public QuickItemAccessible, public QAccessibleTableInterface
{
public:
    explicit GridAccessible(QQuickItem *grid)
        : QuickItemAccessible(grid)
        , m_modelWatch(grid, "model", [this] { followModel(); })
    {
        // Takes up the model the grid already has when the interface is made.
        followModel();
    }
    // The cells point back to this object, so they have to go first.
    ~GridAccessible() override { dropCells(); }

    QAbstractItemModel *model() const { return m_model; }
    QQuickItem *grid() const { return item(); }

    QAccessible::Role role() const override { return QAccessible::Table; }
    QAccessible::State state() const override
    {
        QAccessible::State state = itemState();
        state.focusable = true;
        state.readOnly = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return accessibility::attachedText(item(), "name");
        case QAccessible::Description:
            return accessibility::attachedText(item(), "description");
        default:
            return {};
        }
    }
    // The children are the headers, then the cells row by row, as in a table of Qt Widgets.
    int childCount() const override { return (rowCount() + 1) * columnCount(); }
    QAccessibleInterface *child(int index) const override
    {
        const int columns = columnCount();
        // With no columns childCount() is 0, so every index is refused here and the division below
        // never meets a zero.
        if (index < 0 || index >= childCount())
            return nullptr;
        // With 3 columns, indexes 0 to 2 are the headers in row -1, and index 4 gives 4 / 3 - 1 =
        // 0 and 4 % 3 = 1: row 0, column 1.
        return cell(index / columns - 1, index % columns);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *found = dynamic_cast<const GridCellAccessible *>(child);
        // A cell of another grid has a position too, but it is no child of this one.
        if (!found || found->table() != this)
            return -1;
        // The inverse of child(): row 0, column 1 of 3 columns gives 1 * 3 + 1 = 4.
        return (found->rowIndex() + 1) * columnCount() + found->columnIndex();
    }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface *>(this) : nullptr;
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // Row -1 is refused although cell() would take it for a header, so only rows of data are
        // given out; the column is checked in cell().
        return row >= 0 && row < rowCount() ? cell(row, column) : nullptr;
    }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface *> selectedCells() const override { return {}; }
    QString columnDescription(int column) const override
    {
        return m_model ? m_model->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    // m_model becomes null by itself when the model is destroyed, and the table then counts as
    // empty.
    int columnCount() const override { return m_model ? m_model->columnCount() : 0; }
    int rowCount() const override { return m_model ? m_model->rowCount() : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Drops the cells for any kind of change, as a cell cannot move to another row or column.
    void modelChange(QAccessibleTableModelChangeEvent *) override { dropCells(); }

    // The cell's interface, made when first asked for; a row of headerRow is the column's header.
    QAccessibleInterface *cell(int row, int column) const
    {
        // Only the column is checked here. The row must be headerRow or a row of the model, which
        // the callers see to.
        if (column < 0 || column >= columnCount())
            return nullptr;
        const QPair<int, int> at(row, column);
        // Gives 0 for a position not asked for before; Qt does not use 0 as the id of an
        // interface.
        QAccessible::Id id = m_cells.value(at);
        if (!id) {
            auto *made = new GridCellAccessible(const_cast<GridAccessible *>(this), row, column);
            // Registering hands the cell to Qt's cache, so it is kept here by id and released
            // through deleteAccessibleInterface, never with delete.
            id = QAccessible::registerAccessibleInterface(made);
            m_cells.insert(at, id);
        }
        return QAccessible::accessibleInterface(id);
    }

private:
    // Another table in the same grid: the cells told before are gone.
    void dropCells()
    {
        // Emptied before the deletions, so that m_cells never holds the id of a cell already
        // deleted, and a second call finds nothing to do.
        const QHash<QPair<int, int>, QAccessible::Id> cells = std::exchange(m_cells, {});
        for (const QAccessible::Id id : cells)
            QAccessible::deleteAccessibleInterface(id);
    }

    void followModel()
    {
        // Null when the property is unset or holds something other than an item model; the table
        // is then empty.
        auto *model = qobject_cast<QAbstractItemModel *>(item()->property("model").value<QObject *>());
        if (model == m_model)
            return;
        // Without this, resets of the model left behind would still drop the cells of the new one.
        QObject::disconnect(m_resetNotes);
        m_model = model;
        dropCells();
        if (m_model)
            m_resetNotes = QObject::connect(m_model.data(), &QAbstractItemModel::modelReset, item(),
                                            [this] { tableChanged(); });
    }

    void tableChanged()
    {
        // Dropped before the change is announced, so that whoever asks for cells in answer gets
        // ones made for the new table.
        dropCells();
        QAccessibleTableModelChangeEvent change(item(), QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&change);
    }

    // Mutable because Qt asks for cells through const methods, and the first request for a
    // position has to store its id.
    mutable QHash<QPair<int, int>, QAccessible::Id> m_cells;
    QPointer<QAbstractItemModel> m_model;
    QMetaObject::Connection m_resetNotes;
    // Declared last, so it is made after the members followModel uses and destroyed before them.
    PropertyWatch m_modelWatch;
};

bool GridCellAccessible::isValid() const
{
    // The header row, -1, is below any row count, so a header stays valid in a table without rows
    // as long as its column exists.
    return m_grid->model() && m_column < m_grid->columnCount() && m_row < m_grid->rowCount();
}

QWindow *GridCellAccessible::window() const
{
    return m_grid->window();
}

QAccessibleInterface *GridCellAccessible::parent() const
{
    return m_grid;
}

QAccessibleInterface *GridCellAccessible::table() const
{
    return m_grid;
}

QString GridCellAccessible::text(QAccessible::Text kind) const
{
    const QAbstractItemModel *model = m_grid->model();
    // A cell has just a name, its content; other kinds of text are empty.
    if (kind != QAccessible::Name || !model)
        return {};
    if (m_row == headerRow)
        return model->headerData(m_column, Qt::Horizontal).toString();
    return model->data(model->index(m_row, m_column)).toString();
}

QRect GridCellAccessible::rect() const
{
    QQuickItem *shown = nullptr;
    if (m_row != headerRow) {
        // Called by name, as the method belongs to the QML item. The point holds the column as x
        // and the row as y. If the call fails or the cell has no item at present, shown stays null
        // and the rectangle is empty.
        QMetaObject::invokeMethod(m_grid->grid(), "itemAtCell", Q_RETURN_ARG(QQuickItem *, shown),
                                  Q_ARG(QPoint, QPoint(m_column, m_row)));
    }
    return shown ? accessibility::screenRect(shown, shown->boundingRect()) : QRect();
}

QAccessible::State GridCellAccessible::state() const
{
    QAccessible::State state;
    state.readOnly = true;
    // Rows scrolled out of sight have no drawing.
    state.invisible = m_grid->state().invisible || rect().isEmpty();
    return state;
}

QList<QAccessibleInterface *> GridCellAccessible::columnHeaderCells() const
{
    // Comes from the same store as child(), so a header reached either way is the same interface.
    // It is null when the column no longer exists.
    QAccessibleInterface *header = m_grid->cell(headerRow, m_column);
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>{};
}

QAccessibleInterface *gridFactory(const QString &, QObject *object)
{
    // Null tells Qt that this factory does not serve the object, so that it can look for another.
    if (!accessibility::declares(object, marker))
        return nullptr;
    return new GridAccessible(qobject_cast<QQuickItem *>(object));
}

} // namespace

void database_viewer::installGridAccessibility()
{
    QAccessible::installFactory(&gridFactory); // Qt ignores a factory it already has
}
