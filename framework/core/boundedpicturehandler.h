#pragma once

#include <QHash>
#include <QObject>
#include <QSizeF>
#include <QTextObjectInterface>

class QTextDocument;

// Lays out and draws the pictures of a text document at no more than the
// memory its decoded pictures may take. The size an <img> asks for
// (width="100000") is Qt's to obey without decoding anything: a note of a few
// bytes would lay out a picture of 100000 x 100000 pixels, which then sets
// the scene's size and every export of it. Here the pictures of a document,
// in document order, share `maxPixels` (what is left is smaller for each one
// that follows) and each side stays within `maxSide`; a picture shrunk keeps
// its proportions. Measuring and drawing are otherwise Qt's own handler's.
class BoundedPictureHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // Takes the place of the document layout's picture handler; the
    // document owns it.
    static void install(QTextDocument* document, qint64 maxPixels, int maxSide);

    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

private:
    BoundedPictureHandler(QTextDocument* document, QTextObjectInterface* sizer, qint64 maxPixels, int maxSide);

    QSizeF bounded(QSizeF asked, qint64& pixelsLeft) const;
    void measure(QTextDocument* document);

    QTextObjectInterface* const qtHandler;
    const qint64 maxPixels;
    const int maxSide;
    // The size of each picture by its position; measured again after every
    // change of the text, before the layout asks.
    QHash<int, QSizeF> sizes;
    bool measured = false;
};
