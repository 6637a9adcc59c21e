#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QtGlobal>

#include <algorithm>
#include <cstring>

// Reads a device in fixed chunks and keeps count of the device position, so
// that the scan can note where each frame's data starts. The reads are
// inline, refill included: the decoders take every sub-block through them,
// and an interlaced still picture took 1.5 % more instructions with the
// refill out of line.
class GifChunkReader
{
public:
    GifChunkReader(QIODevice* device, qint64 chunkSize);

    bool byte(quint8& out)
    {
        if (m_at >= m_buffer.size() && !fill())
            return false;
        out = quint8(m_buffer.at(m_at++));
        ++m_pos;
        return true;
    }

    bool bytes(quint8* out, qint64 count)
    {
        while (count > 0) {
            if (m_at >= m_buffer.size() && !fill())
                return false;
            qint64 const take = std::min<qint64>(count, m_buffer.size() - m_at);
            std::memcpy(out, m_buffer.constData() + m_at, size_t(take));
            out += take;
            m_at += take;
            m_pos += take;
            count -= take;
        }
        return true;
    }

    // Skips whole sub-blocks inside the buffered chunk in one step.
    bool skip(qint64 count)
    {
        while (count > 0) {
            if (m_at >= m_buffer.size() && !fill())
                return false;
            qint64 const take = std::min<qint64>(count, m_buffer.size() - m_at);
            m_at += take;
            m_pos += take;
            count -= take;
        }
        return true;
    }

    // Skips sub-blocks up to and with their terminator; false when the data
    // ends before it.
    bool skipSubBlocks();

    qint64 pos() const { return m_pos; }

private:
    bool fill()
    {
        m_buffer = m_device->read(m_chunkSize);
        m_at = 0;
        return !m_buffer.isEmpty();
    }

    QIODevice* m_device;
    qint64 m_chunkSize;
    QByteArray m_buffer;
    qint64 m_at = 0;
    qint64 m_pos = 0;
};
