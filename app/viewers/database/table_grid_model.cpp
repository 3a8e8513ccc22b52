/*
 * Turns a table already read into the texts and column widths the grid asks for. Calling show()
 * replaces everything at once: it keeps the shared data for the column names, converts each value
 * to its cell text, then measures the columns. The query methods afterwards answer from those
 * stored results, so scrolling converts and measures nothing again.
 */
#include "app/viewers/database/table_grid_model.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>

using database_viewer::CellText;

namespace {

// A cell shows this much of a long text: a megabyte of TEXT in one value would otherwise be laid out whole.
constexpr qsizetype shownCellLength = 1000;

QFont monospaceFont()
{
    // The platform's fixed-pitch family: a family named "monospace" exists only where fontconfig aliases it.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    return font;
}

CellText shownCell(const SqlValue &value)
{
    CellText cell = database_viewer::_cellText(value);
    if (cell.text.size() > shownCellLength)
        cell.text = cell.text.left(shownCellLength) + QChar(0x2026);
    return cell;
}

// Measures line by line, because horizontalAdvance takes a string as one line. "ab\nabcd" needs
// the width of "abcd", not of all its characters in a row; an empty text gives 0.
qreal widestLine(const QFontMetricsF &metrics, const QString &text)
{
    qreal widest = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    return widest;
}

} // namespace

TableGridModel::TableGridModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_font(monospaceFont())
{
}

// Null data leaves no rows and no columns. The widths are measured before endResetModel, so a view
// that asks for them on the reset gets those of the new table.
void TableGridModel::show(std::shared_ptr<const TableData> data)
{
    beginResetModel();
    m_data = std::move(data);
    m_cells.clear();
    if (m_data) {
        m_cells.reserve(m_data->rows.size());
        for (const QList<SqlValue> &row : m_data->rows) {
            QList<CellText> cells;
            cells.reserve(row.size());
            for (const SqlValue &value : row)
                cells.append(shownCell(value));
            m_cells.append(std::move(cells));
        }
    }
    measureColumns();
    endResetModel();
    emit tableShown();
}

// Relies on m_data and m_cells being set already: columnCount() sizes the list. Cells 40, 75 and
// 60 wide give 75; a table without rows keeps 0 for each column.
void TableGridModel::measureColumns()
{
    const QFontMetricsF metrics(m_font);
    m_widths = QList<qreal>(columnCount(), 0.0);
    for (const QList<CellText> &row : std::as_const(m_cells)) {
        for (qsizetype column = 0; column < row.size() && column < m_widths.size(); ++column)
            m_widths[column] = std::max(m_widths[column], widestLine(metrics, row[column].text));
    }
}

int TableGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cells.size());
}

int TableGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_data ? 0 : int(m_data->columns.size());
}

QVariant TableGridModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, which the unchecked lookup below depends
    // on.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const CellText &cell = m_cells[index.row()][index.column()];
    if (role == Qt::DisplayRole)
        return cell.text;
    if (role == MutedRole)
        return cell.muted;
    return {};
}

QVariant TableGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and other roles get Qt's defaults, such as row numbers counted from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_data->columns[section];
}

QHash<int, QByteArray> TableGridModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {MutedRole, "muted"}};
}

qreal TableGridModel::cellsWidth(int column) const
{
    return column >= 0 && column < m_widths.size() ? m_widths[column] : 0.0;
}
