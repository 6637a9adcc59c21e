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

// Packs LZW codes into bytes, lowest bit first, as GIF streams them; the
// width of each code is the encoder's to say.
class CodePacker
{
public:
    void put(int code, int width)
    {
        m_acc |= quint32(code) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_bytes.append(char(m_acc & 0xff));
            m_acc >>= 8;
            m_bits -= 8;
        }
    }

    // The bytes, the last one filled up with zero bits.
    QByteArray finish() const
    {
        QByteArray bytes = m_bytes;
        if (m_bits > 0)
            bytes.append(char(m_acc & 0xff));
        return bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_acc = 0;
    int m_bits = 0;
};

// Literal-only LZW of the given palette indices.
inline QByteArray lzwLiteral(const QList<quint8>& indices, int codeSize)
{
    const int clear = 1 << codeSize;
    const int width = codeSize + 1;
    CodePacker packer;
    int sinceClear = 0;
    packer.put(clear, width);
    for (quint8 index : indices) {
        if (sinceClear == clear - 2) {
            packer.put(clear, width);
            sinceClear = 0;
        }
        packer.put(index, width);
        ++sinceClear;
    }
    packer.put(clear + 1, width);
    return packer.finish();
}

// `data` as sub-blocks of at most `blockSize` bytes, and their terminator.
inline void putSubBlocks(QByteArray& out, const QByteArray& data, int blockSize = 255)
{
    for (qsizetype at = 0; at < data.size(); at += blockSize) {
        const QByteArray chunk = data.mid(at, blockSize);
        out.append(char(chunk.size()));
        out.append(chunk);
    }
    out.append(char(0));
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
        putSubBlocks(out, lzwLiteral(QList<quint8>(size.width() * size.height(), quint8(f % 8)), codeSize));
    }
    out.append(char(0x3B));
    return out;
}

// One image that claims `size` pixels over `dataBytes` bytes of image data;
// `claimed` is what its one sub-block says it holds, beyond the file's end
// where that is more. `comment`: a comment extension before the image.
inline QByteArray claimingGif(QSize size, int dataBytes, int claimed, bool comment = false)
{
    QByteArray out("GIF89a");
    put16(out, size.width());
    put16(out, size.height());
    out.append(char(0x80)).append(char(0)).append(char(0));
    out.append(QByteArray::fromHex("000000ffffff"));
    if (comment)
        out.append(QByteArray::fromHex("21fe0568656c6c6f00"));
    out.append(char(0x2C));
    put16(out, 0);
    put16(out, 0);
    put16(out, size.width());
    put16(out, size.height());
    out.append(char(0)).append(char(2));
    out.append(char(claimed));
    for (int i = 0; i < dataBytes; ++i)
        out.append(char((i * 37 + 11) & 0xff));
    if (claimed == dataBytes)
        out.append(char(0)).append(char(0x3B));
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
