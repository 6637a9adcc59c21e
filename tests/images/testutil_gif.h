#pragma once

// A minimal GIF writer for tests: solid frames of one palette colour each,
// literal-only LZW (a clear code often enough that the code width never
// grows), so the stream is trivially correct.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>

namespace testgif {

inline void put16(QByteArray& out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// Literal-only LZW of the given palette indices.
inline QByteArray lzwLiteral(const QList<quint8>& indices, int codeSize)
{
    const int clear = 1 << codeSize;
    const int width = codeSize + 1;
    QByteArray bytes;
    quint32 acc = 0;
    int bits = 0;
    auto emitCode = [&](int code) {
        acc |= quint32(code) << bits;
        bits += width;
        while (bits >= 8) {
            bytes.append(char(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    };
    int sinceClear = 0;
    emitCode(clear);
    for (quint8 index : indices) {
        if (sinceClear == clear - 2) {
            emitCode(clear);
            sinceClear = 0;
        }
        emitCode(index);
        ++sinceClear;
    }
    emitCode(clear + 1);
    if (bits > 0)
        bytes.append(char(acc & 0xff));
    return bytes;
}

// The palette every test GIF uses; frame n is filled with colour n % 8.
inline const QList<QRgb>& palette()
{
    static const QList<QRgb> colours = {qRgb(255, 0, 0),   qRgb(0, 255, 0),     qRgb(0, 0, 255),
                                        qRgb(255, 255, 0), qRgb(255, 0, 255),   qRgb(0, 255, 255),
                                        qRgb(128, 64, 32), qRgb(255, 255, 255)};
    return colours;
}

// `frames` solid frames of `size`, each shown `delayCs` hundredths of a second.
inline QByteArray makeGif(QSize size, int frames, int delayCs = 10)
{
    QByteArray out("GIF89a");
    put16(out, size.width());
    put16(out, size.height());
    out.append(char(0x80 | 2)); // global table of 8 entries
    out.append(char(0));
    out.append(char(0));
    for (QRgb c : palette()) {
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    for (int f = 0; f < frames; ++f) {
        out.append("\x21\xF9\x04", 3);
        out.append(char(0));
        put16(out, delayCs);
        out.append(char(0));
        out.append(char(0));
        out.append(char(0x2C));
        put16(out, 0);
        put16(out, 0);
        put16(out, size.width());
        put16(out, size.height());
        out.append(char(0));
        const int codeSize = 3;
        out.append(char(codeSize));
        const QByteArray data = lzwLiteral(QList<quint8>(size.width() * size.height(), quint8(f % 8)), codeSize);
        for (int at = 0; at < data.size(); at += 255) {
            const QByteArray chunk = data.mid(at, 255);
            out.append(char(chunk.size()));
            out.append(chunk);
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    return out;
}

inline QRgb frameColour(int frame)
{
    return palette()[frame % 8];
}

inline QRgb greyOf(QRgb c)
{
    const int g = qGray(c);
    return qRgb(g, g, g);
}

} // namespace testgif
