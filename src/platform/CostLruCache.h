#pragma once

// A map bounded by the total cost of its values (bytes, say), evicting the least recently used
// entries first. Not thread-safe: one owner thread.
//
// Unlike QCache it holds values (implicitly shared images stay cheap to copy), tells the owner
// which keys it evicted, and always keeps the entry just inserted, even when that one alone is
// over the bound: a caller that asks again for what it just stored must find it, or a view that
// repaints on every change would ask for it forever.

#include <QHash>
#include <QStringList>

#include <list>
#include <utility>

template <typename T> class CostLruCache
{
  public:
    explicit CostLruCache(qint64 maxCost = 0) : m_maxCost(maxCost) {}

    qint64 maxCost() const { return m_maxCost; }
    qint64 totalCost() const { return m_totalCost; }
    qsizetype size() const { return m_index.size(); }
    bool isEmpty() const { return m_index.isEmpty(); }
    bool contains(const QString &key) const { return m_index.contains(key); }

    // Keys from least to most recently used.
    QStringList keys() const
    {
        QStringList out;
        for (auto it = m_order.crbegin(); it != m_order.crend(); ++it)
            out.append(it->key);
        return out;
    }

    // Looks without counting as a use.
    T value(const QString &key) const
    {
        const auto it = m_index.constFind(key);
        return it == m_index.constEnd() ? T() : (*it)->value;
    }

    // Counts as a use: the entry becomes the most recently used. Null when absent.
    const T *find(const QString &key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.constEnd())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, *it);
        return &(*it)->value;
    }

    // Stores (or replaces) the value as the most recently used and evicts from the least
    // recently used end until the total fits. Returns the evicted keys.
    QStringList insert(const QString &key, T value, qint64 cost)
    {
        remove(key);
        m_order.push_front(Entry{key, std::move(value), cost});
        m_index.insert(key, m_order.begin());
        m_totalCost += cost;
        QStringList evicted;
        while (m_totalCost > m_maxCost && m_order.size() > 1) {
            const Entry &last = m_order.back();
            evicted.append(last.key);
            m_totalCost -= last.cost;
            m_index.remove(last.key);
            m_order.pop_back();
        }
        return evicted;
    }

    bool remove(const QString &key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.constEnd())
            return false;
        m_totalCost -= (*it)->cost;
        m_order.erase(*it);
        m_index.erase(it);
        return true;
    }

    void clear()
    {
        m_order.clear();
        m_index.clear();
        m_totalCost = 0;
    }

  private:
    struct Entry {
        QString key;
        T value;
        qint64 cost;
    };
    std::list<Entry> m_order; // most recently used first
    QHash<QString, typename std::list<Entry>::iterator> m_index;
    qint64 m_maxCost;
    qint64 m_totalCost = 0;
};
