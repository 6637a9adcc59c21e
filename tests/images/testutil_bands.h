#pragma once

// What tests of pictures too large to be held whole share: the memory a step
// holds at its peak, and the check without a picture against the decode.

#include "app/images/imageutils.h"
#include "app/images/magickmemorypool.h"

#include <QFile>
#include <QtTest>

#include <malloc.h>

#include <optional>

namespace testbands {

// Resident memory of this process from /proc ("VmRSS", "VmHWM"), in bytes.
inline qint64 processMemory(QByteArray const& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray const& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Gives back what the pools and the allocator keep free and starts a new
// peak at the resident size, which it returns; -1 where the kernel does not
// reset the peak. The peak is read afterwards as processMemory("VmHWM"),
// which unmapping a picture brings up to date.
inline qint64 startPeak()
{
    MagickMemoryPool::instance().trim();
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (!refs.open(QIODevice::WriteOnly) || refs.write("5") != 1)
        return -1;
    refs.close();
    return processMemory("VmRSS");
}

// `checked` is `whole` after checkLoadedImageDataInBands told `size`: the
// whole decode of `whole` must tell the same size, format and sizes.
inline void compareWithDecode(ImageData const& checked, ImageData whole, std::optional<QSize> const& size)
{
    if (!size) {
        // Left to the whole decode as it was.
        QCOMPARE(checked.format, whole.format);
        QCOMPARE(checked.size, whole.size);
        QCOMPARE(checked.originalSize, whole.originalSize);
        return;
    }
    Result<QImage> const decoded = loadImageFromLoadedImageData(whole);
    QVERIFY(decoded.isSuccess());
    QCOMPARE(*size, decoded.value().size());
    QCOMPARE(checked.format, whole.format);
    QCOMPARE(checked.size, whole.size);
    QCOMPARE(checked.originalSize, whole.originalSize);
}

} // namespace testbands
