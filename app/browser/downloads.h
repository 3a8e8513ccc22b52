#pragma once

#include "app/browser/transfer_rate.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QtQmlIntegration>

#include <stop_token>

class QJSEngine;
class QQmlEngine;

// The downloads running now, one row each, for every browser screen to show: the file's name, how far it is of
// its listed size, the speed and the time left, and a way to cancel it. A row lives while its download reads;
// a download outlives the screen that started it, so there is one list for the whole application, made on
// first use.
class Downloads : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        ReceivedRole,
        TotalRole,
        // Received of the listed size, from 0 to 1.
        FractionRole,
        // The listing gave no size: how far cannot be told.
        IndeterminateRole,
        // "3.20 MB de 10.00 MB · 1.50 MB/s · quedan 5 s", as much of it as is known.
        DetailRole,
    };

    static Downloads &instance();
    // QML's handle on the same list, which stays C++'s to delete.
    static Downloads *create(QQmlEngine *, QJSEngine *engine);

    // A new row for the download of `name`, `listedSize` bytes as listed (0 when the listing gave none). Its id
    // and the token that "Cancelar" stops.
    struct Started
    {
        quint64 id;
        std::stop_token cancel;
    };
    Started begin(QString name, qint64 listedSize);
    // The download has `received` bytes so far.
    void advance(quint64 id, qint64 received);
    // The download has ended, or been cancelled: its row goes, if still there.
    void end(quint64 id);
    // "Cancelar" on the row: the download stops, and its row goes at once.
    Q_INVOKABLE void cancel(int row);

    int count() const { return int(m_rows.size()); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    struct Row
    {
        quint64 id;
        QString name;
        qint64 listedSize;
        qint64 received = 0;
        TransferRate rate;
        std::stop_source stop;
    };

    explicit Downloads(QObject *parent);
    int rowOf(quint64 id) const;
    void removeRow(int row);
    static QString detail(const Row &row);

    QList<Row> m_rows;
    quint64 m_lastId = 0;
    QElapsedTimer m_clock;
};
