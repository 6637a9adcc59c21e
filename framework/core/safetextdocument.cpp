#include "framework/core/safetextdocument.h"

#include "framework/core/boundedpicturehandler.h"
#include "framework/core/picturebudget.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QUrl>

namespace {

// The bytes of a "data:" address, or nothing when it is malformed or larger
// than a document may hold.
bool decodeDataUrl(const QUrl& url, QByteArray& payload)
{
    // The encoded text is about 4/3 of what it carries; refuse it before
    // decoding anything when even that is too much.
    const QByteArray encoded = url.toEncoded(QUrl::RemoveScheme);
    if (encoded.size() > SafeTextDocument::maxDataBytes / 3 * 4 + 1024)
        return false;
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0)
        return false;
    const QByteArray header = encoded.left(comma);
    const QByteArray body = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    if (header.endsWith(";base64")) {
        const auto result = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return false;
        payload = result.decoded;
    } else {
        payload = body;
    }
    return payload.size() <= SafeTextDocument::maxDataBytes;
}

// The picture, or a null one; `refusal` says why when the budget has no
// room for it (it is then not decoded at all).
QImage decodeBoundedImage(const QByteArray& bytes, PictureBudget* budget, QString& refusal)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > SafeTextDocument::maxImageSide
        || size.height() > SafeTextDocument::maxImageSide)
        return QImage();
    if (budget && !budget->take(size.width(), size.height(), refusal))
        return QImage();
    return reader.read();
}

} // namespace

SafeTextDocument::SafeTextDocument(QObject* parent)
    : QTextDocument(parent)
{
}

SafeTextDocument::~SafeTextDocument() = default;

void SafeTextDocument::setPictureGate(PictureGate gate)
{
    m_pictureGate = std::move(gate);
}

void SafeTextDocument::setPictureBudget(std::unique_ptr<PictureBudget> budget)
{
    // The size an <img> asks for needs no decoding: it is bounded by the
    // same budget, so a few bytes of HTML cannot lay out a picture larger
    // than the document may decode.
    if (budget && !m_pictureBudget)
        BoundedPictureHandler::install(this, budget->limit / PictureBudget::bytesFor(1, 1), maxImageSide);
    m_pictureBudget = std::move(budget);
}

QImage SafeTextDocument::placeholderPicture()
{
    // A framed grey square, crossed: room kept for a picture not shown.
    constexpr int Side = 48;
    QImage image(Side, Side, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(128, 128, 128, 64));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(128, 128, 128, 200), 2));
    painter.drawRect(QRectF(1, 1, Side - 2, Side - 2));
    painter.drawLine(QPointF(1, 1), QPointF(Side - 1, Side - 1));
    painter.drawLine(QPointF(Side - 1, 1), QPointF(1, Side - 1));
    return image;
}

QVariant SafeTextDocument::loadResource(int type, const QUrl& url)
{
    // Kept: the document asks again each time it measures or draws the
    // image, and Qt's image handler turns an image into a pixmap on every
    // such question, seconds for a large one. The pixmap is made once, on
    // the thread where pixmaps may be made.
    QVariant resource = safeResource(type, url, m_pictureGate, m_pictureBudget.get());
    if (resource.userType() == QMetaType::QImage && qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread())
        resource = QPixmap::fromImage(resource.value<QImage>());
    addResource(type, url, resource);
    return resource;
}

QVariant SafeTextDocument::safeResource(int type, const QUrl& url, const PictureGate& gate, PictureBudget* budget)
{
    if (url.scheme() == QLatin1String("data")) {
        QByteArray payload;
        if (decodeDataUrl(url, payload)) {
            if (type != QTextDocument::ImageResource)
                return payload;
            QString refusal;
            if (gate)
                payload = gate(payload, refusal);
            const QImage image = payload.isNull() ? QImage() : decodeBoundedImage(payload, budget, refusal);
            if (!refusal.isEmpty())
                qWarning().noquote() << QStringLiteral("A picture in the text is not shown: ") + refusal;
            if (!image.isNull())
                return image;
            if (!payload.isNull() && !refusal.isEmpty())
                return placeholderPicture();
        }
    } else {
        // The program's own resources are safe to read; they are how its
        // pages show their pictures.
        QString resourcePath;
        if (url.scheme() == QLatin1String("qrc"))
            resourcePath = QLatin1Char(':') + url.path();
        else if (url.scheme().isEmpty() && url.path().startsWith(QLatin1String(":/")))
            resourcePath = url.path();
        if (!resourcePath.isEmpty()) {
            QFile file(resourcePath);
            if (file.open(QIODevice::ReadOnly))
                return file.readAll();
        }
    }
    // An empty value, not none: given none, the text document would read a
    // local file of that name itself. Images need more: Qt's image handler
    // loads a path directly whenever the image it gets is null, so refused
    // images become one transparent pixel.
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32_Premultiplied);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QByteArray();
}
