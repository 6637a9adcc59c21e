/*
 * Lets a picture's bytes through only after the header check, and hands back an SVG in its
 * rewritten form rather than as it came. Also makes the memory budgets for notes' pictures.
 */
#include "app/images/datapicture.h"

#include "app/images/imageheader.h"
#include "app/images/svgutils.h"

#include <QBuffer>
#include <QImageReader>

QByteArray admitDataPicture(QByteArray const& bytes, QString& refusal)
{
    if (const Error refused = checkImageHeader(bytes); refused.isError()) {
        refusal = refused.message();
        return QByteArray();
    }
    // The reader the document decodes with recognises the format by the
    // content alone, and so does this.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!QImageReader::imageFormat(&buffer).startsWith("svg"))
        return bytes;
    const Result<QByteArray> clean = removeSvgExternalReferences(bytes);
    if (clean.isError()) {
        refusal = clean.error().message();
        return QByteArray();
    }
    return clean.value();
}

std::unique_ptr<PictureBudget> notePictureBudget()
{
    // Made at the first call and shared by every budget handed out, which is what makes the second
    // limit span all notes.
    static const auto pool = std::make_shared<PicturePool>(AllNotesPicturesBytes);
    return std::make_unique<PictureBudget>(NotePicturesBytes, pool, QStringLiteral("note"));
}
