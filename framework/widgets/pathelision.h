#pragma once

#include <QString>

class QFontMetrics;

// A path shortened to a width as people read paths: the file name whole and
// as much of the folders' start as fits, the ellipsis between them
// ("/usr/share/…/starry_night.jpg"). A file name too long by itself keeps its
// start and end; text without a folder is shortened in the middle.
QString elidePath(const QString& path, const QFontMetrics& metrics, int width);
