#pragma once

#include <QList>

// A fixed-capacity ring that keeps the most recent records. The storage is
// allocated once, so appending only overwrites a slot; copies share it until
// one of them is written.
template<typename T>
class CircularQueue
{
public:
    explicit CircularQueue(int capacity)
        : m_items(capacity > 0 ? capacity : 1), m_capacity(capacity > 0 ? capacity : 1),
          m_head(m_capacity)
    {
    }

    void append(const T& item)
    {
        const bool firstWrap = m_head == m_capacity && m_tail == m_capacity - 1;
        m_tail = (m_tail + 1) % m_capacity;
        if (firstWrap || m_tail == m_head)
            m_head = (m_head + 1) % m_capacity;
        m_items[m_tail] = item;
    }

    // The number of records held.
    int size() const { return m_head == m_capacity ? m_tail + 1 : m_capacity; }
    int capacity() const { return m_capacity; }
    bool isEmpty() const { return m_tail < 0; }

    // The i-th oldest record.
    const T& at(int i) const
    {
        return m_head == m_capacity ? m_items.at(i) : m_items.at((m_head + i) % m_capacity);
    }

private:
    QList<T> m_items;
    int m_capacity;
    int m_head;      // index of the oldest record; the capacity until wrapped
    int m_tail = -1; // index of the newest record; -1 while empty
};
