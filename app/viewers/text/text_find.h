#pragma once

#include "app/viewers/text/decoded_text.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQmlIntegration>

#include <memory>

// Finding in the shown text: the matches of the query, ignoring case, and which one is chosen. The search runs
// off the GUI thread; a query typed while one runs replaces it.
class TextFind : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("held by the text viewer")
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY matchesChanged)
    Q_PROPERTY(int current READ current NOTIFY matchesChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY matchesChanged)

public:
    explicit TextFind(QObject *parent = nullptr);

    void search(std::shared_ptr<const DecodedText> text);

    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    int count() const { return int(m_matches.size()); }
    // The chosen match's index, -1 when none is.
    int current() const { return m_current; }
    // "3 de 17", "Sin resultados", or nothing while there is no query or its search runs.
    QString summary() const;

    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();

signals:
    void queryChanged();
    void matchesChanged();
    // A match was chosen: the view selects it and brings it into sight.
    void chosen(qint64 start, qint64 length);

private:
    QCoro::Task<void> runSearch();
    void showMatches(QList<qsizetype> matches);
    void choose(int index);

    std::shared_ptr<const DecodedText> m_text;
    QString m_query;
    quint64 m_generation = 0; // tells the latest search from older ones still running
    bool m_searching = false;
    QList<qsizetype> m_matches;
    int m_current = -1;
    qsizetype m_lastChosen = 0; // a new query's first match is the first from here on
};
