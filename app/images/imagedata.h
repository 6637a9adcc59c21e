#pragma once

#include "framework/core/result.h"

#include <QByteArray>
#include <QSize>
#include <QString>

class QDataStream;

// One image file's payload: the encoded bytes as read from a file, a
// download or the clipboard, or, for a linked image, the path whose bytes are
// read again whenever they are needed. Copies share their storage.
struct ImageData
{
    QString origin;     // where the image came from (path or web address)
    QString source;     // the file the bytes were read from; the linked file
    QString format;     // the format name; a file's suffix as found
    QByteArray data;    // the bytes; null means "not loaded yet"
    QSize size;         // downscale bound on the way in, stored size once cached
    QSize originalSize; // decoded size before downscaling; never persisted
    int sourceType = 0; // 0: embedded, 1: linked
    // The MD5 of `data` (hashData) when its reader has worked it out already,
    // so that the store need not hash the bytes again; empty otherwise. Not
    // persisted; whoever changes `data` clears it.
    QString checksum;

    // Reads the file at `path`; `format` and `data` change only on success.
    Result<EmptyResultType> fromFile(QString const& path);

    // Makes sure `data` holds the bytes of `source`, looking for a linked file
    // that has moved: first by the tails of its path below `searchFolder`
    // (the folder of the scene file last loaded), then by its position
    // relative to `savedFolder` (the folder the scene was last saved in).
    Result<EmptyResultType> loadData(QString const& searchFolder, QString const& savedFolder);

    // Linked with a path, or holding bytes.
    bool isValid() const;
};

QDataStream& operator<<(QDataStream& stream, ImageData const& data);
QDataStream& operator>>(QDataStream& stream, ImageData& data);
