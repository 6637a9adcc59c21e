#pragma once

#include <QList>
#include <QSet>

class GraphicsItem;

// Refits every group among the items or above any of them around its
// children, deepest first, keeping the children's world transforms. Every
// refitted group and its direct children are added to changed.
void updateParentGroups(const QList<GraphicsItem*>& items, QSet<GraphicsItem*>& changed);

// The groups whose children are all covered by the items (the groups an edit
// of the items would leave empty), deepest first. Listed groups are only
// reported with includeListed; excluded is never reported nor counts as
// covered.
QList<GraphicsItem*> groupsWithAllChildrenInItems(const QList<GraphicsItem*>& items, bool includeListed,
                                                  GraphicsItem* excluded);

// The items that packing and size normalisation work on: a single group
// packs its contents; a listed group whose descendants are listed too is
// left to them.
QList<GraphicsItem*> getPackableItems(QList<GraphicsItem*> items);
