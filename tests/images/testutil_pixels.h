#pragma once

#include <QImage>

#include <algorithm>

// The largest difference of any channel of two 32-bit pictures of the same
// size, for comparisons and their failure messages; -1 when the sizes differ.
inline int largestDifference(QImage const& a, QImage const& b)
{
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        auto const* p = reinterpret_cast<QRgb const*>(a.constScanLine(y));
        auto const* q = reinterpret_cast<QRgb const*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16, 24})
                largest = std::max(largest, qAbs(int((p[x] >> shift) & 0xff) - int((q[x] >> shift) & 0xff)));
    }
    return largest;
}
