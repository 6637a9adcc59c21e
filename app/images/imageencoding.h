#pragma once

#include "framework/core/result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

// Encode `image` through ImageMagick. `progress` gets (done, total) and may
// return false to cancel, which gives an error of type 3. A negative
// `quality` keeps the format's default.
Result<EmptyResultType> saveImage(QImage const& image, QString const& path,
                                  std::function<bool(int, int)> progress = {}, int quality = -1);
Result<QByteArray> writeImage(QImage const& image, QString const& format,
                              std::function<bool(int, int)> progress = {}, int quality = -1);
