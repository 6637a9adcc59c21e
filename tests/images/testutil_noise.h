#pragma once

#include "app/images/imagedata.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

// A PNG of random pixels: noise hardly compresses, so each picture spans
// several pages of a scene file, and each seed gives another picture.
inline QByteArray noisePng(quint32 seed, int side = 40)
{
    QImage image(side, side, QImage::Format_ARGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// An embedded noise picture as the loaders hand it to the caches, with the
// path it came from.
inline ImageData noiseImageData(quint32 seed, const QString& source)
{
    ImageData data;
    data.format = QStringLiteral("png");
    data.data = noisePng(seed);
    data.source = data.origin = source;
    return data;
}
