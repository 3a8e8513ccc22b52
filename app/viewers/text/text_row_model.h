#pragma once

#include "app/viewers/text/decoded_text.h"

#include <QAbstractListModel>
#include <QtQmlIntegration>

#include <memory>

// The rows of the shown text for the view's list, which builds only the rows in sight.
class TextRowModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("held by the text viewer")

public:
    enum Role { RowTextRole = Qt::UserRole + 1, RowStartRole };

    explicit TextRowModel(QObject *parent = nullptr);

    void show(std::shared_ptr<const DecodedText> text);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::shared_ptr<const DecodedText> m_text;
};
