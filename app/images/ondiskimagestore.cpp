#include "ondiskimagestore.h"

#include "hashutils.h"
#include "magickmemorypool.h"

#include "framework/core/fileutils.h"
#include "framework/core/ovassert.h"

#include <QDataStream>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <lz4.h>

#include <climits>
#include <cstring>

namespace {
const Error::Code cacheerr = Error::_registerErrorMessage(
    "cacheerr", TrString(QStringLiteral("ErrorMessage"),
                         QStringLiteral("Performance mode 'Cache on disk' failed to create a folder to store "
                                        "temporary image data. Falling back to the 'In memory' performance mode.")));
const Error::Code tmpdirerr = Error::_registerErrorMessage("tmpdirerr", TrString(QString(), QStringLiteral("%0")));

constexpr QDataStream::Version StreamVersion = QDataStream::Qt_5_15;
constexpr quint32 HeaderLength = 21;
constexpr quint32 ChecksumLength = 64;
// Length prefixes and their contents before the payload.
constexpr qint64 PayloadOffset = 4 + HeaderLength + 4 + ChecksumLength;

QString fileErrorText(const QFile& file)
{
    return fileErrorToError(file).errorString();
}

// The byte count of a picture of that size and format with Qt's row length;
// -1 when the header cannot describe a picture this program would make.
qint64 expectedByteCount(int width, int height, int format)
{
    if (width <= 0 || height <= 0 || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return -1;
    const int depth = QImage::toPixelFormat(QImage::Format(format)).bitsPerPixel();
    if (depth <= 0)
        return -1;
    const qint64 bytesPerLine = ((qint64(width) * depth + 31) >> 5) << 2;
    const qint64 total = bytesPerLine * height;
    if (total <= 0 || total > INT_MAX)
        return -1;
    return total;
}

// Room LZ4 needs behind a picture to decompress a payload that ends where
// the picture's memory ends (LZ4_DECOMPRESS_INPLACE_MARGIN, taken from the
// decompressed size, which overestimates it a little).
std::size_t inPlaceMargin(int uncompressedSize)
{
    return (std::size_t(uncompressedSize) >> 8) + 32;
}

// Levels from this size up get a huge-page mapping of their own: a single
// huge page already saves most of the page faults of a fresh picture.
constexpr std::size_t HugePictureBytes = std::size_t(2) << 20;

// The output of one compression. A fresh buffer costs a page fault per
// 4 KiB on first touch, which for a large level took longer than the
// compression itself; large ones therefore get huge pages of their own.
class CompressionBuffer
{
public:
    explicit CompressionBuffer(int size)
        : size(std::size_t(size))
    {
        if (this->size >= HugePictureBytes)
            mapped = static_cast<char*>(MagickMemoryPool::mapScratch(this->size));
        if (!mapped)
            ordinary.resize(size);
    }
    ~CompressionBuffer() { MagickMemoryPool::unmapScratch(mapped, size); }
    CompressionBuffer(const CompressionBuffer&) = delete;
    CompressionBuffer& operator=(const CompressionBuffer&) = delete;

    char* data() { return mapped ? mapped : (ordinary.isEmpty() ? nullptr : ordinary.data()); }
    const char* constData() const { return mapped ? mapped : ordinary.constData(); }

private:
    std::size_t size;
    char* mapped = nullptr;
    QByteArray ordinary;
};

// Compressing a large level costs more time than writing and reading the
// bytes it saves, unless it saves most of them: levels from this size up are
// compressed only when evenly spread samples of them shrink to half or less
// (drawings and screenshots do; photos, at about three quarters, do not).
constexpr int SampledLevelBytes = 1 << 20;
constexpr int SampleCount = 16;
constexpr int SampleBytes = 16 * 1024;

bool compressionPays(const char* data, int size)
{
    if (size < SampledLevelBytes)
        return true;
    QByteArray sample(LZ4_compressBound(SampleBytes), Qt::Uninitialized);
    qint64 compressedTotal = 0;
    for (int i = 0; i < SampleCount; ++i) {
        const qint64 offset = qint64(size - SampleBytes) * i / (SampleCount - 1);
        const int compressed =
            LZ4_compress_default(data + offset, sample.data(), SampleBytes, int(sample.size()));
        if (compressed <= 0)
            return false;
        compressedTotal += compressed;
    }
    return compressedTotal * 2 <= qint64(SampleCount) * SampleBytes;
}

bool sameHeader(const OnDiskImageStore::ImageData& a, const OnDiskImageStore::ImageData& b)
{
    return a.size == b.size && a.format == b.format && a.compressed == b.compressed
           && a.uncompressedSize == b.uncompressedSize && a.storedSize == b.storedSize;
}
} // namespace

OnDiskImageStore::OnDiskImageStore(QString basePath, bool compress, ImageCache& imageCache)
    : compress(compress)
    , imageCache(imageCache)
    , basePath(std::move(basePath))
{
    setupTempDir();
}

OnDiskImageStore::~OnDiskImageStore()
{
    QMutexLocker locker(&tempDirMutex);
    tempDir.reset();
}

void OnDiskImageStore::setupTempDir()
{
    QMutexLocker locker(&tempDirMutex);
    if (tempDir && tempDir->isValid() && QFileInfo::exists(tempDir->path()))
        return;
    tempDir = std::make_unique<QTemporaryDir>(basePath);
    if (!tempDir->isValid()) {
        emit imageCache.errorEncountered(
            Error(cacheerr, QList<Error>{Error(tmpdirerr, {tempDir->errorString()})}));
    }
}

QString OnDiskImageStore::tempDirPath() const
{
    QMutexLocker locker(&tempDirMutex);
    if (!tempDir || !tempDir->isValid())
        return QString();
    return tempDir->path();
}

qint64 OnDiskImageStore::tempDirSize() const
{
    QMutexLocker locker(&tempDirMutex);
    const QString path = tempDirPath();
    if (path.isEmpty())
        return 0;
    qint64 total = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

void OnDiskImageStore::storeMip(ImageCache::MipId id, QImage image, int mipCount)
{
    ImageData record;
    // The smallest level of every image stays in memory, so that a zoomed-out
    // view of a large scene never reads files.
    const bool keepInMemory = image.isNull() || id.level == mipCount - 1;
    if (!keepInMemory && image.sizeInBytes() <= INT_MAX) {
        QString dirPath = tempDirPath();
        QStorageInfo storage(dirPath);
        bool valid = !dirPath.isEmpty() && storage.isValid();
        bool recreationFailedNow = false;
        QString recreateError;
        if (!valid) {
            OV_LOG_FAILURE_WARNING("Failed to query temporary cache directories storage info.");
            QMutexLocker locker(&tempDirMutex);
            dirPath = tempDirPath();
            storage = QStorageInfo(dirPath);
            valid = !dirPath.isEmpty() && storage.isValid() && QFileInfo::exists(dirPath);
            if (!valid && !recreateFailed) {
                OV_LOG_FAILURE_WARNING("Trying to recreate cache...");
                // The folder may still be valid to QTemporaryDir while gone
                // from disk; setupTempDir replaces it then.
                setupTempDir();
                dirPath = tempDirPath();
                storage = QStorageInfo(dirPath);
                valid = !dirPath.isEmpty() && storage.isValid();
                if (!valid) {
                    recreateFailed = true;
                    recreationFailedNow = true;
                    recreateError = tempDir ? tempDir->errorString() : QString();
                }
            }
        }

        const QString path = QStringLiteral("%1/%2-%3-%4").arg(dirPath).arg(id.imageId).arg(id.level).arg(id.options);
        record.size = image.size();
        if (recreationFailedNow)
            OV_LOG_FAILURE_WARNING(QStringLiteral("Recreating cache failed: ") + recreateError);

        if (valid) {
            if (storage.bytesAvailable() < image.sizeInBytes() + 128) {
                OV_LOG_FAILURE_WARNING("There is not enough space on the disk for the temporary data to be store.");
            } else {
                record.uncompressedSize = int(image.sizeInBytes());
                record.format = image.format();
                bool written = false;
                if (compress
                    && compressionPays(reinterpret_cast<const char*>(image.constBits()), record.uncompressedSize)) {
                    const int bound = LZ4_compressBound(record.uncompressedSize);
                    if (bound > 0) {
                        CompressionBuffer compressed(bound);
                        const int compressedSize =
                            compressed.data() ? LZ4_compress_default(reinterpret_cast<const char*>(image.constBits()),
                                                                     compressed.data(), record.uncompressedSize, bound)
                                              : 0;
                        // Incompressible levels (noise, photos at small sizes)
                        // are written raw.
                        if (compressedSize > 0 && compressedSize < record.uncompressedSize) {
                            record.storedSize = compressedSize;
                            record.compressed = true;
                            QFile file(path);
                            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                                QDataStream stream(&file);
                                stream.setVersion(StreamVersion);
                                written = writeImageDataToStream(stream, record)
                                          && file.write(compressed.constData(), compressedSize) == compressedSize
                                          && file.flush();
                                if (!written) {
                                    OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to write compressed data to file: ")
                                                           + fileErrorText(file));
                                    file.close();
                                    file.remove();
                                }
                            } else {
                                OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to open file: ") + fileErrorText(file));
                            }
                        }
                    }
                }
                if (!written) {
                    record.compressed = false;
                    record.storedSize = record.uncompressedSize;
                    QFile file(path);
                    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                        QDataStream stream(&file);
                        stream.setVersion(StreamVersion);
                        written = writeImageDataToStream(stream, record)
                                  && file.write(reinterpret_cast<const char*>(image.constBits()), record.storedSize)
                                         == record.storedSize
                                  && file.flush();
                        if (!written) {
                            OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to write uncompressed data to file: ")
                                                   + fileErrorText(file));
                            file.close();
                            file.remove();
                        }
                    } else {
                        OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to open file: ") + fileErrorText(file));
                    }
                }
                if (written)
                    record.path = path;
            }
        }
    }

    if (record.path.isEmpty()) {
        // Not written (kept on purpose, or the write failed): the level stays
        // available from memory. The record describes no file.
        record = ImageData();
        record.image = image;
        record.size = image.size();
        record.format = image.isNull() ? QImage::Format_ARGB32_Premultiplied : image.format();
    }

    QString staleFile;
    {
        QWriteLocker locker(&lock);
        QHash<ImageCache::MipId, ImageData>& levels = images[id.imageId];
        const auto previous = levels.constFind(id);
        if (previous != levels.cend() && !previous->path.isEmpty() && previous->path != record.path)
            staleFile = previous->path;
        levels.insert(id, std::move(record));
    }
    if (!staleFile.isEmpty())
        QFile::remove(staleFile);
}

bool OnDiskImageStore::loadMip(ImageCache::MipId id, QImage& image)
{
    QReadLocker locker(&lock);
    const auto outer = images.constFind(id.imageId);
    if (outer == images.cend())
        return false;
    const auto inner = outer->constFind(id);
    if (inner == outer->cend())
        return false;
    const ImageData& record = *inner;
    if (record.path.isEmpty()) {
        // In memory; a null level was stored as such and leaves `image` alone.
        if (!record.image.isNull())
            image = record.image;
        return true;
    }
    return loadMipFromPath(record.path, record, image);
}

void OnDiskImageStore::destroyMips(qint64 imageId)
{
    QWriteLocker locker(&lock);
    const auto outer = images.constFind(imageId);
    if (outer == images.cend())
        return;
    for (const ImageData& record : *outer) {
        if (record.path.isEmpty())
            continue;
        QFile file(record.path);
        if (!file.remove())
            OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to remove file: ") + fileErrorText(file));
    }
    images.remove(imageId);
}

bool OnDiskImageStore::writeImageDataToStream(QDataStream& stream, const ImageData& data)
{
    QByteArray header;
    {
        QDataStream headerStream(&header, QIODevice::WriteOnly);
        headerStream.setVersion(StreamVersion);
        headerStream << qint32(data.size.width()) << qint32(data.size.height()) << qint32(data.format)
                     << data.compressed << qint32(data.uncompressedSize) << qint32(data.storedSize);
    }
    stream << header << hashData(header);
    return stream.status() == QDataStream::Ok;
}

bool OnDiskImageStore::readImageDataFromStream(QDataStream& stream, ImageData& data)
{
    // The lengths are fixed; reading them as such means a damaged prefix can
    // never make the reader allocate what it claims.
    stream.startTransaction();
    quint32 headerLength = 0;
    stream >> headerLength;
    if (headerLength != HeaderLength) {
        stream.abortTransaction();
        return false;
    }
    QByteArray header(HeaderLength, Qt::Uninitialized);
    if (stream.readRawData(header.data(), HeaderLength) != int(HeaderLength)) {
        stream.abortTransaction();
        return false;
    }
    quint32 checksumLength = 0;
    stream >> checksumLength;
    if (checksumLength != ChecksumLength) {
        stream.abortTransaction();
        return false;
    }
    QByteArray checksumBytes(ChecksumLength, Qt::Uninitialized);
    if (stream.readRawData(checksumBytes.data(), ChecksumLength) != int(ChecksumLength)) {
        stream.abortTransaction();
        return false;
    }
    if (!stream.commitTransaction())
        return false;

    QString checksum(ChecksumLength / 2, Qt::Uninitialized);
    for (int i = 0; i < int(ChecksumLength / 2); ++i)
        checksum[i] = QChar(ushort((uchar(checksumBytes[2 * i]) << 8) | uchar(checksumBytes[2 * i + 1])));
    if (checksum != hashData(header))
        return false;

    QDataStream headerStream(header);
    headerStream.setVersion(StreamVersion);
    qint32 width = 0, height = 0, format = 0, uncompressed = 0, stored = 0;
    bool compressed = false;
    headerStream >> width >> height >> format >> compressed >> uncompressed >> stored;
    if (headerStream.status() != QDataStream::Ok)
        return false;
    data.size = QSize(width, height);
    data.format = QImage::Format(format);
    data.compressed = compressed;
    data.uncompressedSize = uncompressed;
    data.storedSize = stored;
    return true;
}

bool OnDiskImageStore::loadMipFromPath(const QString& path, const ImageData& expected, QImage& image)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to open file: ") + fileErrorText(file));
        return false;
    }
    QDataStream stream(&file);
    stream.setVersion(StreamVersion);
    ImageData header;
    if (!readImageDataFromStream(stream, header)) {
        OV_LOG_FAILURE_WARNING(QStringLiteral("File has corrupted metadata: ") + fileErrorText(file) + u' ' + path);
        return false;
    }

    // A file is used only when it is the one written: same header as the
    // record, counts that fit the picture, and exactly header plus payload.
    const qint64 byteCount = expectedByteCount(header.size.width(), header.size.height(), header.format);
    const bool countsFit =
        byteCount > 0 && header.uncompressedSize == byteCount
        && (header.compressed ? header.storedSize > 0 && header.storedSize < header.uncompressedSize
                              : header.storedSize == header.uncompressedSize);
    if (!sameHeader(header, expected) || !countsFit || file.size() != PayloadOffset + header.storedSize) {
        OV_LOG_FAILURE_WARNING(QStringLiteral("File has corrupted metadata: ") + path);
        return false;
    }

    // The picture is made in its final memory: large ones on huge pages,
    // whose first touch costs a fault per 2 MiB instead of per 4 KiB, and a
    // compressed payload is read into the end of that same memory and
    // decompressed in place, so a level costs no buffer and no copy besides
    // its picture.
    const std::size_t slack = header.compressed ? inPlaceMargin(header.uncompressedSize) : 0;
    QImage loaded = MagickMemoryPool::newPicture(header.size.width(), header.size.height(), header.format,
                                                 HugePictureBytes, slack);
    // Formats of less than a byte a pixel cannot be made that way: they are
    // made as usual, with the payload beside them.
    const bool inPlace = !loaded.isNull();
    if (!inPlace)
        loaded = QImage(header.size, header.format);
    if (loaded.isNull() || loaded.sizeInBytes() != header.uncompressedSize) {
        OV_LOG_FAILURE_WARNING(QStringLiteral("Loaded image is null: ") + path);
        return false;
    }

    char* const pixels = reinterpret_cast<char*>(loaded.bits());
    QByteArray separate;
    char* payload = pixels;
    if (header.compressed) {
        if (inPlace) {
            payload = pixels + header.uncompressedSize + slack - header.storedSize;
        } else {
            separate.resize(header.storedSize);
            payload = separate.data();
        }
    }
    if (file.read(payload, header.storedSize) != header.storedSize) {
        OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to read image data from file: ") + fileErrorText(file) + u' '
                               + path);
        return false;
    }
    if (header.compressed) {
        const int decompressed = LZ4_decompress_safe(payload, pixels, header.storedSize, header.uncompressedSize);
        if (decompressed < 0) {
            OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to decompress image: %0, overflow bytes = %1")
                                       .replace(QStringLiteral("%0"), path)
                                       .replace(QStringLiteral("%1"), QString::number(decompressed)));
            return false;
        }
        if (decompressed != header.uncompressedSize) {
            OV_LOG_FAILURE_WARNING(QStringLiteral("The decompressed size is different from the original image size: ")
                                   + path);
            return false;
        }
    }
    image = std::move(loaded);
    return true;
}
