#pragma once

#include "framework/core/result.h"

class GraphicsItem;

// What the scene's item helpers need of the scene store: a new item's rows
// written and its id given. The scene store implements it; the scene layer
// never sees the store itself.
class ItemRowStore
{
public:
    virtual ~ItemRowStore() = default;

    // Writes an item's rows and returns its id: the given one, or a new one
    // when it is negative. The item's parent, when it has one, must already
    // carry its own id.
    virtual Result<long long> storeItem(GraphicsItem* item, long long id) = 0;
};
