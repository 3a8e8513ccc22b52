/*
 * Searches the shown text on a pool thread and steps through the matches. A new text and a changed
 * query both start runSearch, which clears the old matches at once; showMatches later stores the
 * result and picks a match through choose, whose signal carries its range. Each start raises the
 * generation, so a slower, older search finds its number outdated and is dropped.
 */
#include "app/viewers/text/text_find.h"

#include "app/viewers/text/text_search.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

QList<qsizetype> findIn(std::shared_ptr<const DecodedText> text, QString query)
{
    return findAll(text->text, query);
}

} // namespace

TextFind::TextFind(QObject *parent)
    : QObject(parent)
{
}

void TextFind::search(std::shared_ptr<const DecodedText> text)
{
    m_text = std::move(text);
    runSearch();
}

void TextFind::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    runSearch();
}

QString TextFind::summary() const
{
    if (m_query.isEmpty() || m_searching)
        return {};
    if (m_matches.isEmpty())
        return QStringLiteral("Sin resultados");
    return QStringLiteral("%1 de %2").arg(m_current + 1).arg(m_matches.size());
}

void TextFind::next()
{
    if (!m_matches.isEmpty())
        choose(int((m_current + 1) % m_matches.size()));
}

void TextFind::previous()
{
    // Adding the size keeps the remainder from going negative: from match 0 of 3, (0 - 1 + 3) % 3
    // gives 2, the last.
    if (!m_matches.isEmpty())
        choose(int((m_current - 1 + m_matches.size()) % m_matches.size()));
}

QCoro::Task<void> TextFind::runSearch()
{
    const quint64 generation = ++m_generation;
    m_searching = true;
    m_matches.clear();
    m_current = -1;
    emit matchesChanged();
    if (!m_text || m_query.isEmpty()) {
        showMatches({});
        co_return;
    }
    // This object may be destroyed while the search runs, so self is tested before any member is
    // read.
    const QPointer<TextFind> self(this);
    const auto work = [text = m_text, query = m_query] { return findIn(text, query); };
    QList<qsizetype> matches = co_await QtConcurrent::run(work);
    if (self && generation == m_generation)
        showMatches(std::move(matches));
}

void TextFind::showMatches(QList<qsizetype> matches)
{
    m_searching = false;
    m_matches = std::move(matches);
    // Relies on ascending offsets: with matches at 10, 40 and 90, a last choice of 35 picks 40,
    // and one of 95 wraps to 10.
    const auto first = std::lower_bound(m_matches.cbegin(), m_matches.cend(), m_lastChosen);
    if (m_matches.isEmpty())
        emit matchesChanged();
    else
        choose(first == m_matches.cend() ? 0 : int(first - m_matches.cbegin()));
}

void TextFind::choose(int index)
{
    m_current = index;
    m_lastChosen = m_matches.at(index);
    emit matchesChanged();
    emit chosen(m_lastChosen, m_query.size());
}
