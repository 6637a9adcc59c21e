// Web pages and pasted HTML, as a pasted address's page is read for its
// pictures: the image addresses it shows (img sources, srcsets, CSS
// backgrounds), resolved against a base, and its inline SVGs. The first
// byte picks the base address; the page follows.

#include "fuzz/fuzzsupport.h"

#include "app/loaders/urlutils.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_webpages");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return -1;
    const QString bases[] = {QStringLiteral("https://example.org/gallery/page.html"),
                             QStringLiteral("http://example.org"), QString(), QStringLiteral("not an address")};
    const QString base = bases[data[0] % std::size(bases)];
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    qsizetype total = 0;
    for (const QString& url : getImageUrlsFromHtml(html, base))
        total += decodeUrl(htmlDecodeString(url), base).size();
    for (const QString& svg : getSVGsFromHtml(html))
        total += svg.size();
    static volatile qsizetype sink = 0;
    sink = sink + total;
    return 0;
}
