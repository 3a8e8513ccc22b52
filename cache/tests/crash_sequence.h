#pragma once

#include "cache/cached_entry.h"

#include <QList>
#include <QString>

#include <utility>

// The states the crash writer saves, one new listing per round. Every row carries the round's number in its
// size, so a reader can tell one complete state from a mix of two; the row count changes from round to round,
// so the files of two rounds differ in length too.
namespace crashSequence {

constexpr qint64 mostRows = 30000;

inline QString listingKey()
{
    return QStringLiteral("host:/carpeta grande");
}

// Made once: the writer's rounds should cost little besides their saves.
inline const QList<QString> &rowNames()
{
    static const QList<QString> names = [] {
        QList<QString> made;
        for (qint64 i = 0; i < mostRows; ++i)
            made.append(QStringLiteral("archivo ñ %1.txt").arg(i));
        return made;
    }();
    return names;
}

inline QList<CachedEntry> rowsOfRound(qint64 round)
{
    const qint64 count = mostRows - (round * 7919) % 10000;
    QList<CachedEntry> rows;
    rows.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        rows.append({rowNames().at(i), (i + round) % 3 == 0, round * 1000000 + i});
    return rows;
}

inline qint64 roundOfRows(const QList<CachedEntry> &rows)
{
    return rows.isEmpty() ? 0 : rows.first().size / 1000000;
}

// Totals saved once at the start and never changed; every file must hold all of them.
inline QList<std::pair<QString, qint64>> fixedTotals()
{
    QList<std::pair<QString, qint64>> totals;
    for (qint64 i = 0; i < 50; ++i)
        totals.append({QStringLiteral("host:/carpeta %1").arg(i), i * 4096});
    return totals;
}

} // namespace crashSequence
