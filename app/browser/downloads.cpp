/*
 * Holds the running downloads as a flat list model that QML and C++ share. The reading side calls
 * begin, then advance with the id it was given, then end; a view shows the rows through data and
 * may call cancel by row number. Ids are used for reading because row numbers shift when an
 * earlier row goes. One clock times the speed samples of every row.
 */
#include "app/browser/downloads.h"

#include "app/browser/browser_screen.h"
#include "app/browser/progress_accessible.h"

#include <QCoreApplication>
#include <QJSEngine>

#include <algorithm>

Downloads::Downloads(QObject *parent)
    : QAbstractListModel(parent)
{
    m_clock.start();
    // Made when the first view shows the list, before any of its bars.
    downloadprogress::installAccessibility();
}

Downloads &Downloads::instance()
{
    static Downloads *downloads = new Downloads(QCoreApplication::instance());
    return *downloads;
}

Downloads *Downloads::create(QQmlEngine *, QJSEngine *engine)
{
    Downloads *downloads = &instance();
    // The engine would otherwise delete the singleton it was given, leaving instance() with a
    // dangling object.
    engine->setObjectOwnership(downloads, QJSEngine::CppOwnership);
    return downloads;
}

Downloads::Started Downloads::begin(QString name, qint64 listedSize)
{
    // Ids count up from 1 and are not reused, so a late call for a removed row cannot touch
    // another download.
    Row row{++m_lastId, std::move(name), listedSize, 0, {}, {}};
    // This sample of zero bytes gives the first advance something to measure against.
    row.rate.add(m_clock.elapsed(), 0);
    // Taken before the move below, which empties the row's stop source; the token keeps sharing
    // the same stop state.
    const Started started{row.id, row.stop.get_token()};
    beginInsertRows({}, count(), count());
    m_rows.append(std::move(row));
    endInsertRows();
    emit countChanged();
    return started;
}

void Downloads::advance(quint64 id, qint64 received)
{
    const int row = rowOf(id);
    // A cancelled download can still report bytes after its row has gone.
    if (row < 0)
        return;
    m_rows[row].received = received;
    m_rows[row].rate.add(m_clock.elapsed(), received);
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void Downloads::end(quint64 id)
{
    const int row = rowOf(id);
    if (row >= 0)
        removeRow(row);
}

void Downloads::cancel(int row)
{
    if (row < 0 || row >= count())
        return;
    // Requested before the removal, after which this index would mean the next download or none.
    m_rows[row].stop.request_stop();
    removeRow(row);
}

int Downloads::rowOf(quint64 id) const
{
    const auto found = std::find_if(m_rows.cbegin(), m_rows.cend(), [id](const Row &row) { return row.id == id; });
    return found == m_rows.cend() ? -1 : int(found - m_rows.cbegin());
}

void Downloads::removeRow(int row)
{
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

QString Downloads::detail(const Row &row)
{
    QStringList parts;
    if (row.listedSize > 0)
        parts.append(BrowserScreen::_formatSize(row.received) + QStringLiteral(" de ")
                     + BrowserScreen::_formatSize(row.listedSize));
    else
        parts.append(BrowserScreen::_formatSize(row.received));
    // A stalled download shows a speed of zero but no time left, since secondsLeft needs a speed
    // above zero.
    if (const std::optional<double> speed = row.rate.bytesPerSecond())
        parts.append(BrowserScreen::_formatSize(qint64(*speed)) + QStringLiteral("/s"));
    if (const std::optional<qint64> left = row.rate.secondsLeft(row.listedSize))
        parts.append(timeLeftText(*left));
    return parts.join(QStringLiteral(" · "));
}

int Downloads::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant Downloads::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case NameRole:
        return row.name;
    case ReceivedRole:
        return row.received;
    case TotalRole:
        return row.listedSize;
    case FractionRole:
        // Clamped because a file can outgrow its listed size: 12 bytes received of 10 gives 1.0,
        // not 1.2.
        return row.listedSize > 0 ? std::clamp(double(row.received) / double(row.listedSize), 0.0, 1.0) : 0.0;
    case IndeterminateRole:
        return row.listedSize <= 0;
    case DetailRole:
        return detail(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> Downloads::roleNames() const
{
    return {{NameRole, "name"},           {ReceivedRole, "received"},           {TotalRole, "total"},
            {FractionRole, "fraction"},   {IndeterminateRole, "indeterminate"}, {DetailRole, "detail"}};
}
