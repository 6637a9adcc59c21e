#pragma once

#include <QHash>
#include <QList>

// Pointers in the order they were added, with constant-time lookup and
// removal. Removing leaves a hole that the list is compacted over only when
// it is read whole (or when holes outnumber entries), so taking thousands of
// items out one by one (deselecting or deleting everything) stays linear
// instead of searching and shifting the list for each of them.
template<typename T>
class OrderedPointerSet
{
public:
    // Adds ptr at the end; false (and nothing changes) when already present.
    bool append(T* ptr)
    {
        if (positions.contains(ptr))
            return false;
        positions.insert(ptr, entries.size());
        entries.append(ptr);
        return true;
    }

    bool remove(const T* ptr)
    {
        const auto it = positions.find(ptr);
        if (it == positions.end())
            return false;
        entries[it.value()] = nullptr;
        positions.erase(it);
        ++holes;
        if (holes > positions.size() && holes > 64)
            compact();
        return true;
    }

    bool contains(const T* ptr) const { return positions.contains(ptr); }
    qsizetype size() const { return positions.size(); }
    bool isEmpty() const { return positions.isEmpty(); }

    // The earliest entry still present; null when empty.
    T* first() const
    {
        if (positions.isEmpty())
            return nullptr;
        while (!entries.at(head))
            ++head;
        return entries.at(head);
    }

    const QList<T*>& list() const
    {
        if (holes > 0)
            compact();
        return entries;
    }

    void clear()
    {
        entries.clear();
        positions.clear();
        holes = 0;
        head = 0;
    }

private:
    void compact() const
    {
        entries.removeAll(nullptr);
        for (qsizetype i = 0; i < entries.size(); ++i)
            positions[entries.at(i)] = i;
        holes = 0;
        head = 0;
    }

    // Logically const: compacting changes neither the entries nor their order.
    mutable QList<T*> entries;
    mutable QHash<const T*, qsizetype> positions;
    mutable qsizetype holes = 0;
    mutable qsizetype head = 0;
};
