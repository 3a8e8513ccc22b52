#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

// A map from text keys that remembers the order in which keys first arrived: replacing a key's value keeps
// its place. Both containers are implicitly shared, so a copy (a snapshot for a worker thread) costs nothing
// until one side changes.
template<typename Value>
class InsertionOrderedMap
{
public:
    using Entry = std::pair<QString, Value>;

    const Value *find(const QString &key) const
    {
        const auto position = m_positions.constFind(key);
        return position == m_positions.cend() ? nullptr : &m_entries.at(*position).second;
    }

    void insertOrAssign(const QString &key, Value value)
    {
        const auto position = m_positions.constFind(key);
        if (position != m_positions.cend()) {
            m_entries[*position].second = std::move(value);
            return;
        }
        m_positions.insert(key, m_entries.size());
        m_entries.append({key, std::move(value)});
    }

    void reserve(qsizetype size)
    {
        m_entries.reserve(size);
        m_positions.reserve(size);
    }

    const QList<Entry> &entries() const { return m_entries; }
    qsizetype size() const { return m_entries.size(); }

private:
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_positions;
};
