/*
 * Collects match offsets by resuming the scan after each match, so "aa" in "aaaa" gives 0 and 2.
 */
#include "app/viewers/text/text_search.h"

QList<qsizetype> findAll(QStringView text, const QString &query)
{
    QList<qsizetype> matches;
    // An empty query would match without advancing, and the loop would never end.
    if (query.isEmpty())
        return matches;
    for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive))
        matches.append(at);
    return matches;
}
