#pragma once

#include "app/scene/graphicsgroupitem.h"
#include "framework/core/result.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QTransform>

class CommandHandler;
class GraphicsItem;
class GraphicsScene;
class ItemRowStore;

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

// Puts the items into a new group of the given colour and lock mode, as one
// undo step, and selects the group. The group's axes follow the frame (the
// view's transform), so it stands upright on the screen. Returns the group's
// id; an empty list changes nothing and gives InvalidId.
Result<long long> groupItems(QList<GraphicsItem*> items, CommandHandler& handler, GraphicsScene& scene,
                             ItemRowStore& store, const QTransform& frame, const QColor& color,
                             GraphicsGroupItem::LockMode lockMode);

// Moves the items one level up, as one undo step: a top-level group gives up
// its children and goes; an item inside a group moves right after that
// group. Each group's items take that group's own slot, in their former
// order.
void ungroupItems(QList<GraphicsItem*> items, CommandHandler& handler, GraphicsScene& scene);
