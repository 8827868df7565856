#pragma once

#include <QHash>

#include <cstdint>
#include <list>
#include <utility>

// The timeline's drawn pictures (segment blocks, filmstrip tiles) by look, bounded by their bytes:
// when a new picture would pass the bound, the pictures used longest ago go first. A drag that
// draws a block at a new width on every move so keeps the memory flat. GUI thread only.
template <typename Key, typename Picture> class TimelinePictureCache
{
  public:
    explicit TimelinePictureCache(int64_t maxBytes) : m_maxBytes(maxBytes) {}

    // The picture of the key (now the most recently used), or null.
    const Picture *find(const Key &key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.constEnd())
            return nullptr;
        m_order.splice(m_order.begin(), m_order, *it);
        return &m_order.front().picture;
    }

    // Stores the picture of `bytes` bytes (a picture larger than the bound is not kept).
    void insert(const Key &key, Picture picture, int64_t bytes)
    {
        if (const auto it = m_index.constFind(key); it != m_index.constEnd()) {
            m_bytes -= (*it)->bytes;
            m_order.erase(*it);
            m_index.remove(key);
        }
        if (bytes > m_maxBytes)
            return;
        while (!m_order.empty() && m_bytes + bytes > m_maxBytes) {
            m_bytes -= m_order.back().bytes;
            m_index.remove(m_order.back().key);
            m_order.pop_back();
        }
        m_order.push_front(Entry{key, std::move(picture), bytes});
        m_index.insert(key, m_order.begin());
        m_bytes += bytes;
    }

    void clear()
    {
        m_order.clear();
        m_index.clear();
        m_bytes = 0;
    }
    int64_t bytes() const { return m_bytes; }
    int64_t maxBytes() const { return m_maxBytes; }
    int size() const { return int(m_index.size()); }

  private:
    struct Entry {
        Key key;
        Picture picture;
        int64_t bytes = 0;
    };
    int64_t m_maxBytes;
    int64_t m_bytes = 0;
    std::list<Entry> m_order; // most recently used first
    QHash<Key, typename std::list<Entry>::iterator> m_index;
};
