/*
 * Starts counting at the device's current position, and steps over sub-blocks by their size bytes
 * until one is zero.
 */
#include "gifchunkreader.h"

GifChunkReader::GifChunkReader(QIODevice* device, qint64 chunkSize)
    : m_device(device)
    , m_chunkSize(chunkSize)
    , m_pos(device->pos())
{
}

bool GifChunkReader::skipSubBlocks()
{
    for (;;) {
        quint8 size = 0;
        if (!byte(size))
            return false;
        if (size == 0)
            return true;
        if (!skip(size))
            return false;
    }
}
