#pragma once

#include <QByteArray>

#include <functional>

// The bytes a header check walks, read piece by piece: a file is read only
// as far as its headers go, and a picture inside another (an icon's entry, a
// strip of a TIFF) is a window onto the bytes around it, checked as if it
// were a file of its own.
class HeaderBytes
{
public:
    // `read(offset, count)` gives up to `count` bytes from `offset`, fewer at
    // the end of the `size` bytes.
    using Reader = std::function<QByteArray(qint64 offset, qint64 count)>;

    HeaderBytes(qint64 size, Reader read);
    explicit HeaderBytes(QByteArray const& bytes);

    qint64 size() const { return m_size; }
    // Up to `count` bytes from `offset`; none outside the bytes.
    QByteArray read(qint64 offset, qint64 count) const;
    // The `length` bytes from `offset` on, cut at the end of these.
    HeaderBytes window(qint64 offset, qint64 length) const;

private:
    qint64 m_size = 0;
    Reader m_read;
};
