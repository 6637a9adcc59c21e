#include "imagedata.h"

#include "framework/core/fileutils.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

// The most components of a recorded path that the search for a moved file
// tries below the scene's folder.
constexpr qsizetype MaxSearchedComponents = 64;
// Paths longer than this are cut (from the front) in the log.
constexpr qsizetype MaxLoggedPathLength = 400;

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
    if (QFileInfo::exists(source))
        found = source;
    // Tails of up to MaxSearchedComponents components, longest first. A
    // damaged or hostile file may record tens of thousands of components:
    // every longer tail would be a path no file system holds, and building
    // and logging each one took gigabytes.
    qsizetype searched = 0;
    for (qsizetype k = std::max<qsizetype>(1, parts.size() - MaxSearchedComponents);
         found.isEmpty() && k < parts.size(); ++k) {
        QString const candidate = searchFolder + QLatin1Char('/') + parts.mid(k).join(QLatin1Char('/'));
        ++searched;
        if (QFileInfo::exists(candidate))
            found = candidate;
    }
    if (searched > 0) {
        // One line, however long the path: the searched places follow from
        // the folder and the path's tails.
        QString shown = source;
        if (shown.size() > MaxLoggedPathLength)
            shown = QStringLiteral("...") + shown.right(MaxLoggedPathLength);
        if (found.isEmpty())
            qInfo().noquote() << "Missing linked image" << shown << "was searched for in" << searched
                              << "places under" << searchFolder;
        else
            qInfo().noquote() << "Missing linked image" << shown << "found at" << found;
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
