// The changelog an update server sends, as the update window shows it: set
// on the read-only HTML view within its paragraph, laid out at the window's
// width and painted.

#include "fuzz/fuzzsupport.h"

#include "framework/frames/htmlbrowser.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

namespace {
HtmlBrowser* view = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_changelog");
    view = new HtmlBrowser();
    view->resize(480, 320);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).trimmed();
    view->setHtml(QStringLiteral("<h3>Changelog</h3><p>%1</p>").arg(text));
    QImage canvas(view->size(), QImage::Format_ARGB32_Premultiplied);
    view->render(&canvas);
    return 0;
}
