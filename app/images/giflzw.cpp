#include "giflzw.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace giflzw {

namespace {

// The LZW stream of one frame without its sub-block lengths, read ahead in
// whole sub-blocks so that codes are taken from a 64-bit word refilled 8
// bytes at a time rather than a byte at a time. A sub-block that the data
// ends inside is not used, as on the general way.
class CodeStream
{
public:
    explicit CodeStream(GifChunkReader& reader)
        : m_reader(reader)
    {
    }

    // The next code of `width` bits (`mask` holds as many ones); false
    // when the data holds no more.
    bool next(int width, quint32 mask, int& code)
    {
        if (m_bits < width && !refill(width))
            return false;
        code = int(m_word & mask);
        m_word >>= width;
        m_bits -= width;
        return true;
    }

    // Whether the data ran to its terminator, reading past the end code.
    bool reachTerminator()
    {
        if (m_terminated || m_failed)
            return m_terminated;
        return m_reader.skipSubBlocks();
    }

private:
    // The bits of m_word above m_bits are either zero or the very bits that
    // follow in the stream, so loading bytes again over them changes nothing.
    bool refill(int width)
    {
        if (m_have - m_at < 8 && !m_terminated && !m_failed)
            topUp();
        if (m_have - m_at >= 8) {
            quint64 word;
            std::memcpy(&word, m_buffer + m_at, sizeof word);
            m_word |= qFromLittleEndian(word) << m_bits;
            int const taken = (63 - m_bits) >> 3;
            m_at += taken;
            m_bits += 8 * taken;
            return true;
        }
        while (m_bits < width && m_at < m_have) {
            m_word |= quint64(m_buffer[m_at++]) << m_bits;
            m_bits += 8;
        }
        return m_bits >= width;
    }

    void topUp()
    {
        std::memmove(m_buffer, m_buffer + m_at, size_t(m_have - m_at));
        m_have -= m_at;
        m_at = 0;
        while (m_have + 255 <= Capacity) {
            quint8 size = 0;
            if (!m_reader.byte(size)) {
                m_failed = true;
                return;
            }
            if (size == 0) {
                m_terminated = true;
                return;
            }
            if (!m_reader.bytes(m_buffer + m_have, size)) {
                m_failed = true;
                return;
            }
            m_have += size;
        }
    }

    static constexpr int Capacity = 4096;
    GifChunkReader& m_reader;
    quint8 m_buffer[Capacity];
    int m_have = 0;
    int m_at = 0;
    quint64 m_word = 0;
    int m_bits = 0;
    bool m_terminated = false;
    bool m_failed = false;
};

// Copies a run that ends before the place it goes to. Most runs are a few
// pixels long, shorter than a call to memcpy costs.
inline void copyRun(QRgb* to, QRgb const* from, int count)
{
    for (; count >= 4; count -= 4, to += 4, from += 4)
        std::memcpy(to, from, 4 * sizeof(QRgb));
    if (count >= 2) {
        std::memcpy(to, from, 2 * sizeof(QRgb));
        to += 2;
        from += 2;
        count -= 2;
    }
    if (count > 0)
        *to = *from;
}

// decodeRuns, or with `Write` off the same walk through the codes without
// the pixels: every run's place and length follow from the codes alone.
template<bool Write>
RunOutcome runs(GifChunkReader& reader, int codeSize, QRgb const* palette, QRgb* out, qint64 total)
{
    RunOutcome outcome;
    int const clearCode = 1 << codeSize;
    int const endCode = clearCode + 1;

    // Where each entry's run starts in the canvas, and its length.
    std::unique_ptr<int[]> table(new int[2 * MaxCodes]);
    int* const starts = table.get();
    int* const lengths = starts + MaxCodes;

    std::unique_ptr<CodeStream> stream(new CodeStream(reader));
    int width = codeSize + 1;
    int limit = 1 << width;
    quint32 mask = quint32(limit - 1);
    int nextCode = clearCode + 2;
    int previousCode = -1;
    int previousStart = 0;
    int previousLength = 0;
    qint64 pos = 0;
    int largestIndex = -1;
    bool ended = false;
    int code = 0;

    auto grow = [&] {
        ++nextCode;
        if (nextCode >= limit && width < 12) {
            ++width;
            limit <<= 1;
            mask = quint32(limit - 1);
        }
    };
    auto restart = [&] {
        width = codeSize + 1;
        limit = 1 << width;
        mask = quint32(limit - 1);
        nextCode = clearCode + 2;
        previousCode = -1;
    };

    // Every pixel of a literal code is a root, and every other pixel a copy
    // of one placed before it: the largest index is the largest root.
    while (pos < total && stream->next(width, mask, code)) {
        if (code == clearCode) {
            restart();
            continue;
        }
        if (code == endCode) {
            ended = true;
            break;
        }
        int const runStart = int(pos);
        int runLength = 1;
        if (previousCode < 0 || code < clearCode) {
            if (code >= clearCode)
                return outcome; // a string before any entry exists
            if constexpr (Write)
                out[pos] = palette[code];
            largestIndex = std::max(largestIndex, code);
        } else {
            if (code > nextCode || code >= MaxCodes)
                return outcome;
            // The entry being made is the previous run and its own first
            // pixel.
            bool const making = code == nextCode;
            int const from = making ? previousStart : starts[code];
            int const copied = making ? previousLength : lengths[code];
            runLength = copied + (making ? 1 : 0);
            if constexpr (!Write) {
            } else if (pos + runLength <= total) {
                copyRun(out + pos, out + from, copied);
                if (making)
                    out[pos + copied] = out[from];
            } else {
                // The last run of the frame, cut at its last pixel.
                int const room = int(total - pos);
                copyRun(out + pos, out + from, std::min(copied, room));
                if (making && room > copied)
                    out[pos + copied] = out[from];
            }
        }
        pos += runLength;
        if (previousCode >= 0 && nextCode < MaxCodes) {
            starts[nextCode] = previousStart;
            lengths[nextCode] = previousLength + 1;
            grow();
        }
        previousCode = code;
        previousStart = runStart;
        previousLength = runLength;
    }

    // Past the last pixel the codes are only checked. This loop repeats the
    // checks of the one above on purpose: folded into it, behind a test of
    // the position or through a shared step, they made the decode of a
    // still picture cost 4 % or more instructions.
    while (!ended && pos >= total && stream->next(width, mask, code)) {
        if (code == clearCode) {
            restart();
            continue;
        }
        if (code == endCode) {
            ended = true;
            break;
        }
        if (previousCode < 0 ? code >= clearCode : (code > nextCode || code >= MaxCodes))
            return outcome;
        if (previousCode >= 0 && nextCode < MaxCodes)
            grow();
        previousCode = code;
    }

    if (!stream->reachTerminator())
        return outcome;
    outcome.wellFormed = true;
    outcome.decoded = pos;
    outcome.largestIndex = largestIndex;
    return outcome;
}

} // namespace

RunOutcome decodeRuns(GifChunkReader& reader, int codeSize, QRgb const* palette, QRgb* out, qint64 total)
{
    return runs<true>(reader, codeSize, palette, out, total);
}

RunOutcome checkRuns(GifChunkReader& reader, int codeSize, qint64 total)
{
    return runs<false>(reader, codeSize, nullptr, nullptr, total);
}

} // namespace giflzw
