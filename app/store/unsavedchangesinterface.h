#pragma once

// What the command saver asks of the save and load workflow: whether the
// undo history stands away from where the scene was last saved or loaded.
class UnsavedChangesInterface
{
public:
    virtual ~UnsavedChangesInterface() = default;

    virtual bool hasUnsavedChanges() const = 0;
};
