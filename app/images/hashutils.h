#pragma once

#include <QString>

class QByteArray;
class QIODevice;
class QImage;

// MD5 digests as 32 lower-case hexadecimal digits. Used wherever data is
// checked or de-duplicated (image rows, level files, scene files, updates).

QString hashData(QByteArray const& data);

// Hashes the device's bytes from its current position to its end. Returns an
// empty text when the device is not open for reading.
QString hashFile(QIODevice* device);

QString hashString(QString const& text);

// Hashes the pixel buffer exactly as stored, row padding included.
QString hashImage(QImage const& image);
