#include "app/images/svgutils.h"

#include "app/images/imageheader.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

#include <cmath>

namespace {

const Error::Code imgsvgerr = Error::_registerErrorMessage(
    "imgsvgerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed reading SVG data: %0")));

// An SVG that inflates beyond this is refused rather than held in memory.
constexpr qint64 MaxInflatedSize = qint64(256) << 20;
// SVGs inside data: images of SVGs; deeper nesting is removed.
constexpr int MaxNestedSvgDepth = 4;

bool isGzip(QByteArray const& data)
{
    return data.size() >= 2 && uchar(data[0]) == 0x1f && uchar(data[1]) == 0x8b;
}

Result<QByteArray> inflateGzip(QByteArray const& data)
{
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip header, as svgz files have.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return Error(imgsvgerr, {QStringLiteral("Cannot inflate the data")});
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    QByteArray out;
    char chunk[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof(chunk);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.append(chunk, qsizetype(sizeof(chunk) - stream.avail_out));
        if (out.size() > MaxInflatedSize) {
            inflateEnd(&stream);
            return Error(imgsvgerr, {QStringLiteral("The data inflates beyond %1 bytes").arg(MaxInflatedSize)});
        }
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break; // truncated input: keep what came out, like the reader does
    }
    inflateEnd(&stream);
    if (status != Z_OK && status != Z_STREAM_END)
        return Error(imgsvgerr, {QStringLiteral("Corrupt compressed data")});
    return out;
}

bool isInternalReference(QStringView value)
{
    const QStringView trimmed = value.trimmed();
    return trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// Whether CSS text names anything outside the document.
bool cssReferencesOutside(QString const& css)
{
    if (css.contains(QLatin1String("@import"), Qt::CaseInsensitive))
        return true;
    static QRegularExpression const urlFunction(QStringLiteral("url\\s*\\(\\s*['\"]?([^'\")]*)"),
                                                QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = urlFunction.globalMatch(css);
    while (it.hasNext()) {
        if (!isInternalReference(it.next().capturedView(1)))
            return true;
    }
    return false;
}

// A length in pixels as the reader takes it, without trailing zeros.
QString inPixelsText(double pixels)
{
    QString number = QString::number(pixels, 'f', 6);
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return number + QLatin1String("px");
}

QString wholePixels(double pixels)
{
    return inPixelsText(std::round(pixels));
}

// Qt's SVG reader counts 90 pixels to the inch, where CSS and SVG count 96:
// a drawing 50mm wide came out 177 pixels wide instead of 189. Lengths in
// absolute units are rewritten into pixels before the reader sees them.
// With `whole`, to whole pixels: the reader cuts the fraction off the
// drawing's own size, and 50mm is 188.98 pixels.
QString absoluteUnitsInPixels(QString const& value, bool whole = false)
{
    static QRegularExpression const length(
        QStringLiteral("(?<![\\w.#-])([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)(mm|cm|in|pt|pc)(?![\\w%-])"));
    // A size in pixels with a fraction is rounded for the same reason:
    // 15.999999 came out 15 pixels wide, and 16.6px one pixel narrower than
    // the same length in millimetres.
    static QRegularExpression const pixels(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)(px)?\\s*$"));
    if (whole) {
        QRegularExpressionMatch const plain = pixels.match(value);
        QStringView const number = plain.capturedView(1);
        if (plain.hasMatch() && (number.contains(u'.') || number.contains(u'e', Qt::CaseInsensitive)))
            return wholePixels(number.toDouble());
    }
    if (!value.contains(length))
        return value;
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = length.globalMatch(value);
    while (it.hasNext()) {
        QRegularExpressionMatch const match = it.next();
        QStringView const unit = match.capturedView(2);
        double const perUnit = unit == u"in"   ? 96.0
                               : unit == u"cm" ? 96.0 / 2.54
                               : unit == u"mm" ? 96.0 / 25.4
                               : unit == u"pt" ? 96.0 / 72.0
                                               : 16.0; // pc
        double const inPixels = match.capturedView(1).toDouble() * perUnit;
        out += value.mid(last, match.capturedStart() - last) + (whole ? wholePixels(inPixels) : inPixelsText(inPixels));
        last = match.capturedEnd();
    }
    return out + value.mid(last);
}

// The attributes that take lengths, and the style attribute that may.
bool mayHoldLengths(QStringView name)
{
    static QStringList const names = {
        QStringLiteral("x"),          QStringLiteral("y"),           QStringLiteral("width"),
        QStringLiteral("height"),     QStringLiteral("rx"),          QStringLiteral("ry"),
        QStringLiteral("r"),          QStringLiteral("cx"),          QStringLiteral("cy"),
        QStringLiteral("x1"),         QStringLiteral("y1"),          QStringLiteral("x2"),
        QStringLiteral("y2"),         QStringLiteral("fx"),          QStringLiteral("fy"),
        QStringLiteral("dx"),         QStringLiteral("dy"),          QStringLiteral("stroke-width"),
        QStringLiteral("stroke-dasharray"), QStringLiteral("stroke-dashoffset"), QStringLiteral("font-size"),
        QStringLiteral("font"),       QStringLiteral("letter-spacing"), QStringLiteral("word-spacing"),
        QStringLiteral("style"),
    };
    return names.contains(name);
}

Result<QByteArray> sanitize(QByteArray const& input, int depth);

bool isStyleElement(QStringView qualifiedName)
{
    return qualifiedName.compare(QLatin1String("style"), Qt::CaseInsensitive) == 0
           || qualifiedName.endsWith(QLatin1String(":style"), Qt::CaseInsensitive);
}

// A data: image is decoded by Qt's SVG reader with the image format it
// detects, trusting its header as a reader of files does: it meets the check
// a picture file meets, and an SVG inside one is rewritten like the document
// around it. Returns an empty string when the reference has to go.
QString sanitizeDataReference(QString const& value, int depth)
{
    // The reader takes the payload after the last "base64,", so does this.
    const qsizetype marker = value.lastIndexOf(QLatin1String("base64,"));
    if (marker < 0)
        return value;
    const QByteArray payload = QByteArray::fromBase64(value.mid(marker + 7).toLatin1());
    if (const Error refused = checkImageHeader(payload); refused.isError()) {
        qWarning().noquote() << QStringLiteral("A picture inside an SVG is left out: ") + refused.message();
        return QString();
    }
    QBuffer buffer;
    buffer.setData(payload);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    if (!isGzip(payload) && format != "svg" && format != "svgz")
        return value;
    if (depth >= MaxNestedSvgDepth)
        return QString();
    const Result<QByteArray> inner = sanitize(payload, depth + 1);
    if (inner.isError())
        return QString();
    return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(inner.value().toBase64());
}

Result<QByteArray> sanitize(QByteArray const& input, int depth)
{
    QByteArray xml = input;
    if (isGzip(input)) {
        Result<QByteArray> inflated = inflateGzip(input);
        if (inflated.isError())
            return inflated.error();
        xml = inflated.value();
    }

    QXmlStreamReader reader(xml);
    // As Qt's SVG reader: prefixes need not be declared.
    reader.setNamespaceProcessing(false);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    int styleDepth = 0;
    int removed = 0;
    int elements = 0;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::EndDocument:
            writer.writeEndDocument();
            break;
        case QXmlStreamReader::StartElement: {
            bool const outermost = elements++ == 0;
            writer.writeStartElement(reader.qualifiedName().toString());
            if (isStyleElement(reader.qualifiedName()))
                ++styleDepth;
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute& attribute : attributes) {
                const QString name = attribute.qualifiedName().toString();
                QString value = attribute.value().toString();
                const bool reference =
                    name.compare(QLatin1String("href"), Qt::CaseInsensitive) == 0
                    || name.endsWith(QLatin1String(":href"), Qt::CaseInsensitive);
                if (reference) {
                    if (!isInternalReference(value)) {
                        ++removed;
                        continue;
                    }
                    if (value.trimmed().startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
                        value = sanitizeDataReference(value, depth);
                        if (value.isEmpty()) {
                            ++removed;
                            continue;
                        }
                    }
                } else if (cssReferencesOutside(value)) {
                    ++removed;
                    continue;
                } else if (mayHoldLengths(name)) {
                    value = absoluteUnitsInPixels(value, outermost && (name == QLatin1String("width")
                                                                       || name == QLatin1String("height")));
                }
                writer.writeAttribute(name, value);
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (isStyleElement(reader.qualifiedName()) && styleDepth > 0)
                --styleDepth;
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (styleDepth > 0 && cssReferencesOutside(reader.text().toString())) {
                ++removed;
                break;
            }
            if (styleDepth > 0) {
                QString const css = absoluteUnitsInPixels(reader.text().toString());
                if (reader.isCDATA())
                    writer.writeCDATA(css);
                else
                    writer.writeCharacters(css);
            } else if (reader.isCDATA()) {
                writer.writeCDATA(reader.text().toString());
            } else {
                writer.writeCharacters(reader.text().toString());
            }
            break;
        case QXmlStreamReader::EntityReference:
            // An entity the reader could not resolve: its text, if any.
            writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            writer.writeComment(reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            // xml-stylesheet instructions make Qt read the files they name.
            ++removed;
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::NoToken:
        case QXmlStreamReader::Invalid:
            break;
        }
    }
    if (reader.hasError())
        return Error(imgsvgerr, {reader.errorString()});
    if (removed > 0)
        qInfo() << "Removed" << removed << "references to outside resources from an SVG";
    return out;
}

} // namespace

Result<QByteArray> removeSvgExternalReferences(QByteArray const& data)
{
    return sanitize(data, 0);
}
