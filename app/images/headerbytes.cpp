/*
 * Clamps every read to a known size before a callback fetches the bytes; windows nest by adding
 * their offset and reading through the outer object.
 */
#include "app/images/headerbytes.h"

#include <algorithm>

HeaderBytes::HeaderBytes(qint64 size, Reader read)
    : m_size(std::max<qint64>(0, size))
    , m_read(std::move(read))
{
}

HeaderBytes::HeaderBytes(QByteArray const& bytes)
    : HeaderBytes(bytes.size(),
                  [bytes](qint64 offset, qint64 count) { return bytes.mid(qsizetype(offset), qsizetype(count)); })
{
}

QByteArray HeaderBytes::read(qint64 offset, qint64 count) const
{
    if (offset < 0 || offset >= m_size || count <= 0)
        return QByteArray();
    return m_read(offset, std::min(count, m_size - offset));
}

HeaderBytes HeaderBytes::window(qint64 offset, qint64 length) const
{
    if (offset < 0 || offset >= m_size || length <= 0)
        return HeaderBytes(0, m_read);
    // Captured by value, so the window does not depend on this object's lifetime.
    const HeaderBytes outer = *this;
    // With 120 bytes, window(100, 50) has size 20, and its read(5, 40) becomes outer.read(105,
    // 15).
    return HeaderBytes(std::min(length, m_size - offset),
                       [outer, offset](qint64 at, qint64 count) { return outer.read(offset + at, count); });
}
