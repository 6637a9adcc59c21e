#pragma once

#include "framework/core/result.h"

#include <QtGlobal>

class GraphicsItem;

// The part of the scene store that the item-list helpers use to give new
// items their row ids. The store implements it next to its other duties.
class ItemStoreInterface
{
public:
    virtual ~ItemStoreInterface() = default;

    // Inserts a row for the item. With an id below 0 the store takes its next
    // free id; otherwise it uses the given one. Returns the id used. The
    // item's parent, when it has one, must already carry its own id.
    virtual Result<qint64> storeItem(GraphicsItem* item, qint64 id) = 0;
};
