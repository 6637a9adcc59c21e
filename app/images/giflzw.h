#pragma once

#include "app/images/gifchunkreader.h"

#include <QRgb>
#include <QtGlobal>

#include <memory>

// The LZW decoding of one frame's image data, read from where its sub-blocks
// start. Both ways check the codes equally strictly, up to the end code, and
// read on to the data's terminator.
namespace giflzw {

constexpr int MaxCodes = 4096;
constexpr int StackSize = 8192;

// What decodeRuns found: whether the data was well formed up to its
// terminator, the pixels decoded (at least `total` when the data covers
// them all) and the largest colour index placed.
struct RunOutcome
{
    bool wellFormed = false;
    qint64 decoded = 0;
    int largestIndex = -1;
};

// Decodes the codes into `total` consecutive pixels, mapped through
// `palette`, where the frame is laid out in the canvas row after row with
// nothing between rows and nothing left unwritten. Every table entry is
// then a run of pixels already in the canvas: its string is an earlier run
// plus the first pixel of the run after it. So a code costs one copy of
// 32-bit pixels instead of a walk down its prefix chain and a palette
// look-up for every pixel, which took most of a decode.
RunOutcome decodeRuns(GifChunkReader& reader, int codeSize, QRgb const* palette, QRgb* out, qint64 total);
// What decodeRuns finds for the same codes, without writing a pixel: for a
// picture too large to be held whole.
RunOutcome checkRuns(GifChunkReader& reader, int codeSize, qint64 total);

// The general way: hands every colour index the codes stand for, in order,
// to `place`, which lays the frame out wherever it goes (interlaced, cut by
// the canvas, with a transparent index left unwritten). True when the data
// was well formed up to its terminator.
//
// A template, so that the placing of a pixel stays inline in the loop that
// expands a code.
template<typename Place>
bool decodeCodes(GifChunkReader& reader, int codeSize, Place&& place)
{
    int const clearCode = 1 << codeSize;
    int const endCode = clearCode + 1;

    // One working area for the table and the expansion stack.
    std::unique_ptr<quint16[]> work(new quint16[2 * MaxCodes + StackSize]);
    quint16* prefix = work.get();
    quint16* suffix = prefix + MaxCodes;
    quint16* stack = suffix + MaxCodes;
    for (int c = 0; c < clearCode && c < MaxCodes; ++c) {
        prefix[c] = 0;
        suffix[c] = quint16(c);
    }

    int width = codeSize + 1;
    int limit = 1 << width;
    int nextCode = clearCode + 2;
    int previousCode = -1;
    int firstByte = 0;

    quint32 accumulator = 0;
    int bits = 0;
    bool ended = false;

    for (;;) {
        quint8 blockSize = 0;
        if (!reader.byte(blockSize))
            return false;
        if (blockSize == 0)
            return true;
        quint8 block[255];
        if (!reader.bytes(block, blockSize))
            return false;
        if (ended)
            continue; // read through to the terminator
        for (int b = 0; b < blockSize && !ended; ++b) {
            accumulator |= quint32(block[b]) << bits;
            bits += 8;
            while (bits >= width) {
                int code = int(accumulator & ((1u << width) - 1));
                accumulator >>= width;
                bits -= width;

                if (code == clearCode) {
                    width = codeSize + 1;
                    limit = 1 << width;
                    nextCode = clearCode + 2;
                    previousCode = -1;
                    continue;
                }
                if (code == endCode) {
                    ended = true;
                    break;
                }
                if (previousCode < 0) {
                    if (code >= clearCode)
                        return false;
                    firstByte = code;
                    place(code);
                    previousCode = code;
                    continue;
                }
                int const incoming = code;
                int depth = 0;
                if (code > nextCode || code >= MaxCodes)
                    return false;
                if (code == nextCode) {
                    stack[depth++] = quint16(firstByte);
                    code = previousCode;
                }
                while (code >= clearCode) {
                    if (depth >= StackSize || prefix[code] == code)
                        return false;
                    stack[depth++] = suffix[code];
                    code = prefix[code];
                }
                if (depth >= StackSize)
                    return false;
                firstByte = code;
                stack[depth++] = quint16(code);
                while (depth > 0)
                    place(stack[--depth]);

                if (nextCode < MaxCodes) {
                    prefix[nextCode] = quint16(previousCode);
                    suffix[nextCode] = quint16(firstByte);
                    ++nextCode;
                    if (nextCode >= limit && width < 12) {
                        ++width;
                        limit <<= 1;
                    }
                }
                previousCode = incoming;
            }
        }
    }
}

} // namespace giflzw
