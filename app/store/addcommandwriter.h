#pragma once

#include "app/store/commandwriter.h"

// Writes the items an add brings into the scene, children included, and
// marks them deleted again when the add is undone.
class AddCommandWriter : public CommandWriter
{
public:
    explicit AddCommandWriter(SceneSerializer& store);

    Result<EmptyResultType> executed(ItemBaseCommand* command) override;
    Result<EmptyResultType> undone(ItemBaseCommand* command) override;

protected:
    // Every item of the command and all their descendants written whole,
    // which also takes back a removal that no merge has carried out yet.
    Result<EmptyResultType> writeItems(ItemBaseCommand* command);
    // The same items marked deleted.
    Result<EmptyResultType> removeItems(ItemBaseCommand* command);

    SceneSerializer& store;
};
