/*
 * Serves a shared decoded text to a list view, cutting each row's string out of the whole text
 * only when asked. Swapping the text happens inside a model reset, so the view discards its rows
 * instead of reading old indexes against the new text.
 */
#include "app/viewers/text/text_row_model.h"

TextRowModel::TextRowModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void TextRowModel::show(std::shared_ptr<const DecodedText> text)
{
    beginResetModel();
    m_text = std::move(text);
    endResetModel();
}

int TextRowModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_text)
        return 0;
    return int(m_text->rows.size());
}

QVariant TextRowModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // A valid index needs a row count above zero, so m_text is not null here.
    const TextRow &row = m_text->rows.at(index.row());
    switch (role) {
    case RowTextRole:
        return m_text->text.sliced(row.start, row.length);
    case RowStartRole:
        return qint64(row.start);
    default:
        return {};
    }
}

QHash<int, QByteArray> TextRowModel::roleNames() const
{
    return {{RowTextRole, "rowText"}, {RowStartRole, "rowStart"}};
}
