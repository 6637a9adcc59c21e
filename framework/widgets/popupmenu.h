/*
 * Pairs a popup with the widget that fills it. The popup holds the style values, and the content
 * widget reads them back through its menu pointer while measuring and painting. Row rectangles are
 * worked out on demand and cached, which is why the layout function is const and its fields are
 * mutable.
 */
#pragma once

#include "framework/actions/action.h"
#include "framework/widgets/iconimage.h"
#include "framework/widgets/popupwidget.h"

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>

class PopupMenu;

// The rows of a popup menu: one per visible action, icon and long name.
class PopupMenuContent : public QFrame
{
    Q_OBJECT

public:
    explicit PopupMenuContent(PopupMenu* menu);

    void addMenuAction(Action* action);
    QList<Action*> menuActions() const;
    void updateActionRects() const;
    // Null for an action that is not listed or has no row.
    QRect actionRect(Action* action) const;
    Action* hoveredAction() const { return hovered; }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Action* actionAt(const QPoint& pos) const;
    void repaintAction(Action* action);

    PopupMenu* menu;
    QList<QPointer<Action>> actionList;
    // Set by a resize or an action event, cleared once rects is rebuilt.
    mutable bool dirty = true;
    // One entry per listed action, at the same index; null where there is no row.
    mutable QList<QRect> rects;
    // Becomes null by itself if the action is deleted while hovered.
    QPointer<Action> hovered;
    mutable QHash<QString, IconImage> icons;
};

// A popup listing actions, one row each; a click triggers the row's action.
class PopupMenu : public PopupWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor hoverColor MEMBER hoverColor)
    Q_PROPERTY(int itemHMargin MEMBER itemHMargin)
    Q_PROPERTY(int itemVMargin MEMBER itemVMargin)
    Q_PROPERTY(int iconWidth MEMBER iconWidth)
    Q_PROPERTY(int iconMargin MEMBER iconMargin)

public:
    PopupMenu(QWidget* parent, QWidget* tracked = nullptr);

    void addAction(Action* action);
    PopupMenuContent* menuContent() const { return menuContentWidget; }

    QColor getHoverColor() const { return hoverColor; }
    int getItemHMargin() const { return itemHMargin; }
    int getItemVMargin() const { return itemVMargin; }
    int getIconWidth() const { return iconWidth; }
    int getIconMargin() const { return iconMargin; }

private:
    QColor hoverColor = QColor(255, 0, 0);
    int itemHMargin = 15;
    int itemVMargin = 6;
    int iconWidth = 15;
    int iconMargin = 6;
    PopupMenuContent* menuContentWidget = nullptr;
};
