#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The offsets of every match of `query` in `text`, ignoring case, in order and not overlapping; none for an
// empty query.
QList<qsizetype> findAll(QStringView text, const QString &query);
