#pragma once

#include <QString>

// What the image layer needs of the instance's temporary folders: a folder of
// its own per resource, whose files the clean-up removes once the instance
// that wrote them is gone. The instance's local server implements it.
class TempFolders
{
public:
    virtual ~TempFolders() = default;

    // Registers `name` as a resource whose entries of a dead instance are
    // deleted at the next start.
    virtual void registerStaleTempResource(const QString& name) = 0;
    // This instance's folder for `resource`.
    virtual QString getTempFolderPath(const QString& resource) const = 0;
};
