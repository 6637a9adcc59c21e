#include "app/images/svgutils.h"

#include "app/images/imageheader.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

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

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            writer.writeStartDocument();
            break;
        case QXmlStreamReader::EndDocument:
            writer.writeEndDocument();
            break;
        case QXmlStreamReader::StartElement: {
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
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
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
