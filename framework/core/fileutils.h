#pragma once

#include "framework/core/error.h"

#include <QString>

class QDataStream;
class QFile;
class QObject;
class QRegularExpressionValidator;
class SaveFile;

// Helpers shared by everything that handles files.

// The error state of a file as an Error ("filerr": the platform's text and
// the file's absolute path); an empty Error when the file reports none.
Error fileErrorToError(const QFile& file);
// The same for a SaveFile, with the path it reports.
Error fileErrorToError(const SaveFile& file);
// The error of a failed rename, naming the new name.
Error renameFileErrorToError(const QFile& file, const QString& newName);
// The status of a data stream as an Error; an empty Error while it is ok.
Error dataStreamErrorToError(QDataStream& stream);

// Reveals a local file in the file manager, or opens a web address. A
// missing local file, an empty path and an address that is neither a file
// nor http/https (which is not opened) are reported. GUI thread only.
Error openFileLocation(const QString& path);
// Opens a local file or a web address with the desktop's default
// application. Addresses other than local files and http/https are refused.
// GUI thread only.
Error openFileWithOtherApp(const QString& path);

// Validator for file-name fields: one or more characters, no forward slash.
QRegularExpressionValidator* createFileNameValidator(QObject* parent);
// Removes the characters that file systems refuse and empties reserved
// device names, so that the result can be used as a file name (possibly
// empty).
QString cleanupFileName(const QString& name);
// A byte count for display, e.g. "1.5 KB", "100 BYTES".
QString humanReadableFileSize(qint64 bytes);
// Whether a path may vanish: a web address, a missing file, or a file in a
// temporary folder.
bool fileInTemp(const QString& path);
