/*
 * Stands between a document's layout and Qt's own picture handler and bounds the sizes that
 * handler reports. The sizes are worked out in one pass over the text, since each picture's share
 * depends on those before it, and are kept by position until contentsChange marks them stale. The
 * next size request then measures afresh. Drawing passes straight through, because the rectangle
 * comes from the layout, which was given the bounded size.
 */
#include "framework/core/boundedpicturehandler.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

void BoundedPictureHandler::install(QTextDocument* document, qint64 maxPixels, int maxSide)
{
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // Qt's layout always has one; it measures and draws for this one.
    if (auto* qtHandler = layout->handlerForObject(QTextFormat::ImageObject))
        layout->registerHandler(QTextFormat::ImageObject,
                                new BoundedPictureHandler(document, qtHandler, maxPixels, maxSide));
}

BoundedPictureHandler::BoundedPictureHandler(QTextDocument* document, QTextObjectInterface* sizer,
                                             qint64 maxPixels, int maxSide)
    : QObject(document)
    , qtHandler(sizer)
    , maxPixels(maxPixels)
    , maxSide(maxSide)
{
    // The document tells of a change before its layout lays the change out.
    connect(document, &QTextDocument::contentsChange, this, [this] { measured = false; });
}

QSizeF BoundedPictureHandler::bounded(QSizeF asked, qint64& pixelsLeft) const
{
    // Written as negations so that NaN is caught as well; such sizes pass through unchanged and
    // use none of the budget.
    if (!(asked.width() > 0) || !(asked.height() > 0))
        return asked;
    const double area = asked.width() * asked.height();
    // The tightest limit wins, and both sides take the same scale. With maxSide 2000 and 1,000,000
    // pixels left, 4000 x 1000 is scaled by 0.5 to 2000 x 500, which uses up the budget; the next
    // picture then gets 0 x 0.
    const double scale = std::min({1.0, maxSide / asked.width(), maxSide / asked.height(),
                                   std::sqrt(double(std::max<qint64>(pixelsLeft, 0)) / area)});
    const QSizeF size(std::floor(asked.width() * scale), std::floor(asked.height() * scale));
    pixelsLeft -= qint64(size.width() * size.height());
    return size;
}

void BoundedPictureHandler::measure(QTextDocument* document)
{
    sizes.clear();
    qint64 pixelsLeft = maxPixels;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment piece = fragment.fragment();
            const QTextCharFormat format = piece.charFormat();
            if (!format.isImageFormat())
                continue;
            // One fragment can cover several pictures of the same format, one character each, so
            // every position gets its own entry.
            for (int i = 0; i < piece.length(); ++i) {
                const int position = piece.position() + i;
                sizes.insert(position, bounded(qtHandler->intrinsicSize(document, position, format), pixelsLeft));
            }
        }
    }
    measured = true;
}

QSizeF BoundedPictureHandler::intrinsicSize(QTextDocument* document, int position, const QTextFormat& format)
{
    if (!measured)
        measure(document);
    const auto known = sizes.constFind(position);
    if (known != sizes.constEnd())
        return *known;
    // Not in the text (yet): on its own, within the bounds of one picture.
    qint64 pixelsLeft = maxPixels;
    return bounded(qtHandler->intrinsicSize(document, position, format), pixelsLeft);
}

void BoundedPictureHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document,
                                       int position, const QTextFormat& format)
{
    // Qt's handler draws the picture into the rectangle laid out for it.
    qtHandler->drawObject(painter, rect, document, position, format);
}
