#pragma once

#include "app/images/imagestore.h"

#include <QHash>
#include <QReadWriteLock>
#include <QRecursiveMutex>
#include <QSize>
#include <QString>

#include <memory>

class QDataStream;
class QTemporaryDir;

// Writes each level to a file of its own in a temporary folder of this
// instance, raw or as an LZ4 block, and keeps in memory only the smallest level
// of each image and the levels it could not write. A level file is used again
// only when it still agrees in every respect with what was written; anything
// else counts as absent, so the level is computed and written again.
class OnDiskImageStore : public ImageStore
{
public:
    // One stored level; the middle fields are the level file's header.
    struct ImageData
    {
        QString path; // empty when no file was written
        QSize size{-1, -1};
        bool compressed = false;
        int uncompressedSize = 0;
        int storedSize = 0;
        QImage::Format format = QImage::Format_ARGB32_Premultiplied;
        QImage image; // the level when it is held in memory
    };

    OnDiskImageStore(QString basePath, bool compress, ImageCache& imageCache);
    ~OnDiskImageStore() override;

    void storeMip(ImageCache::MipId id, QImage image, int mipCount) override;
    bool loadMip(ImageCache::MipId id, QImage& image) override;
    void destroyMips(qint64 imageId) override;

    // Bytes of all files below the folder; 0 without a folder.
    qint64 tempDirSize() const;
    // The folder holding the level files; empty without a valid folder.
    QString tempDirPath() const;

    void setupTempDir();
    // Reads the level file against the record kept when it was written.
    bool loadMipFromPath(const QString& path, const ImageData& expected, QImage& image);
    static bool writeImageDataToStream(QDataStream& stream, const ImageData& data);
    static bool readImageDataFromStream(QDataStream& stream, ImageData& data);

private:
    bool compress;
    ImageCache& imageCache;
    QString basePath;
    mutable QRecursiveMutex tempDirMutex;
    bool recreateFailed = false;
    std::unique_ptr<QTemporaryDir> tempDir;
    QReadWriteLock lock{QReadWriteLock::Recursive};
    QHash<qint64, QHash<ImageCache::MipId, ImageData>> images;
};
