/*
 * Deletes an autosave's two files in list order, passing over one that does not exist.
 */
#include "app/saveload/autosavefiles.h"

#include "framework/core/fileutils.h"

#include <QFile>

Error removeAutoSaveFiles(const QString& path)
{
    for (const QString& file : {path + QStringLiteral("-journal"), path}) {
        QFile handle(file);
        if (handle.exists() && !handle.remove())
            return fileErrorToError(handle);
    }
    return Error();
}
