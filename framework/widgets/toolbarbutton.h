#pragma once

#include "framework/widgets/iconbutton.h"
#include "framework/widgets/iconimage.h"
#include "framework/widgets/popupwidget.h"

#include <QList>
#include <QPointer>

class Action;

// The button of the overlay toolbars: mirrors one action (or the current one
// of several) and triggers it; several actions open a popup with one button
// each, from the whole button or, as a split button, from its arrow part.
class ToolbarButton : public IconButton
{
    Q_OBJECT
    Q_PROPERTY(int dropdownWidth MEMBER dropdownWidth)
    Q_PROPERTY(int dropdownPadding MEMBER dropdownPadding)

public:
    enum MultiActionType { Popup = 0, PopupWithArrow = 1, SplitButton = 2 };
    Q_ENUM(MultiActionType)

    ToolbarButton(QWidget* parent, Action* action);
    ToolbarButton(QWidget* parent, const QList<Action*>& actions, MultiActionType type);
    ~ToolbarButton() override;

    Action* getAction() const { return currentAction; }
    QList<Action*> getActions() const;
    PopupWidget* getOverflowMenu() const { return overflowMenu; }
    void forceHide(bool hide);
    bool isForceHidden() const { return forceHidden; }
    void popup();
    void setShowLabel(bool show) { showLabel = show; }
    void setPopupDirection(PopupWidget::PopupDirection direction) { popupDirection = direction; }
    void setUpdateFromActiveChild(bool on) { updateFromActiveChild = on; }
    void setOverflowDirection(Qt::Orientation orientation);
    int getPressedPart(const QPoint& pos) const;
    bool hasArrowPart() const;

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateFromAction();
    void onActionChanged(Action* action);
    void onActionDestroyed(QObject* action);
    void onClicked();
    // What a popup opened from this button keeps clear of.
    QWidget* bar() const;

    QList<Action*> actions;
    Action* currentAction = nullptr;
    MultiActionType type;
    QPointer<PopupWidget> overflowMenu;
    IconImage arrowIcon;
    int pressedPart = 0;
    int pressedPartAtClick = 0; // the part whose release emitted clicked
    bool forceHidden = false;
    bool showLabel = false;
    PopupWidget::PopupDirection popupDirection = PopupWidget::Up;
    bool updateFromActiveChild = true;
    int dropdownWidth = 15;
    int dropdownPadding = 2;
};
