#include "imagedata.h"

#include "framework/core/fileutils.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const Error::Code imgdatafileerr = Error::_registerErrorMessage(
    "imgdatafileerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed loading image from file.")));
const Error::Code imgdatafilemissing = Error::_registerErrorMessage(
    "imgdatafilemissing", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("File does not exist.")));
// A linked path may name anything; only regular files are read, so that a
// folder or a device (which might never end) is not opened as an image.
const Error::Code imgdatanotfileerr = Error::_registerErrorMessage(
    "imgdatanotfileerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Not a regular file.")));

Error missingFileError(QString const& source)
{
    return Error(Error::InvalidCache, imgdatafileerr, QList<Error>{Error(imgdatafilemissing, {source})});
}

// The shared reading step of fromFile and loadData.
Result<EmptyResultType> loadFromFile(ImageData& image)
{
    QFile file(image.source);
    QFileInfo const info(image.source);
    if (!file.exists())
        return missingFileError(image.source);
    if (!info.isFile())
        return Error(imgdatafileerr, QList<Error>{Error(imgdatanotfileerr, {image.source})});
    if (!file.open(QIODevice::ReadOnly))
        return fileErrorToError(file).specify(imgdatafileerr);
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fileErrorToError(file).specify(imgdatafileerr);
    image.data = std::move(bytes);
    image.checksum.clear();
    image.format = info.suffix();
    return {};
}

QString stripDrive(QString path)
{
    int const slash = path.indexOf(QLatin1Char('/'));
    if (slash > 0)
        path.remove(0, slash);
    return path;
}

} // namespace

Result<EmptyResultType> ImageData::fromFile(QString const& path)
{
    source = path;
    origin = path;
    return loadFromFile(*this);
}

Result<EmptyResultType> ImageData::loadData(QString const& searchFolder, QString const& savedFolder)
{
    if (!data.isNull())
        return {};

    QString found;
    QStringList const parts = source.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (qsizetype k = 0; k < parts.size(); ++k) {
        if (k == 0) {
            if (QFileInfo::exists(source)) {
                found = source;
                break;
            }
            continue;
        }
        if (k == 1)
            qInfo() << "Searching for missing linked image" << source << ":";
        QString const candidate = searchFolder + QLatin1Char('/') + parts.mid(k).join(QLatin1Char('/'));
        if (QFileInfo::exists(candidate)) {
            qInfo() << "    Found at" << candidate;
            found = candidate;
            break;
        }
        qInfo() << "    Searched" << candidate;
    }

    if (found.isEmpty()) {
        // The scene and its images may have moved together while the images
        // sit beside (not below) the scene's folder.
        QString const relative = QDir(stripDrive(savedFolder)).relativeFilePath(stripDrive(source));
        QString const candidate = QFileInfo(searchFolder + QLatin1Char('/') + relative).absoluteFilePath();
        if (QFileInfo::exists(candidate))
            found = candidate;
    }

    if (found.isEmpty())
        return missingFileError(source);

    source = found;
    origin = found;
    return loadFromFile(*this);
}

bool ImageData::isValid() const
{
    return (sourceType == 1 && !source.isEmpty()) || !data.isEmpty();
}

QDataStream& operator<<(QDataStream& stream, ImageData const& data)
{
    stream << data.origin << data.source << data.format << data.data << data.size << qint32(data.sourceType);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, ImageData& data)
{
    qint32 sourceType = 0;
    stream >> data.origin >> data.source >> data.format >> data.data >> data.size >> sourceType;
    data.sourceType = sourceType;
    return stream;
}
