#pragma once

#include "app/store/addcommandwriter.h"

// The mirror of an add: executing marks the items and their descendants
// deleted, undoing writes them whole again.
class DeleteCommandWriter : public AddCommandWriter
{
public:
    explicit DeleteCommandWriter(SceneSerializer& store);

    Result<EmptyResultType> executed(ItemBaseCommand* command) override;
    Result<EmptyResultType> undone(ItemBaseCommand* command) override;
};
